#pragma once

#include <QLoggingCategory>

// Every event-log line is mirrored to this category at info level, off by default; enable it with
// QT_LOGGING_RULES="tarvik.eventlog.info=true" to follow a running terminal without its window.
Q_DECLARE_LOGGING_CATEGORY(lcEventLog)

// Every new text of a row of the main window's status list, at info level, off by default
// (QT_LOGGING_RULES="tarvik.status.info=true").
Q_DECLARE_LOGGING_CATEGORY(lcStatus)

// The single-instance handover: its diagnostics at info level, off by default; its warnings (no runtime
// folder of the user's own, a lock held by a process that does not answer) always.
Q_DECLARE_LOGGING_CATEGORY(lcInstance)
