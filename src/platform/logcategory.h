#pragma once

#include <QLoggingCategory>

// Every event-log line is mirrored to this category at info level, off by default; enable it with
// QT_LOGGING_RULES="tarvik.eventlog.info=true" to follow a running terminal without its window.
Q_DECLARE_LOGGING_CATEGORY(lcEventLog)

// Diagnostics of the single-instance handover, off by default.
Q_DECLARE_LOGGING_CATEGORY(lcInstance)
