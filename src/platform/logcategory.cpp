/*
 * Defines the logging categories; the QtWarningMsg threshold mutes debug and info until logging
 * rules enable them.
 */
#include "platform/logcategory.h"

Q_LOGGING_CATEGORY(lcEventLog, "tarvik.eventlog", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStatus, "tarvik.status", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInstance, "tarvik.instance", QtWarningMsg)
