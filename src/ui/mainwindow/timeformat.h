#pragma once

#include <QLocale>
#include <QString>

#include "core/datetime.h"

namespace tarvik {

// A date-time format of the locale without its time-zone fields ("t"), which the locale's long time
// format carries.
QString withoutTimeZone(const QString& format);

// The time of day in the locale's long time format, without a time zone.
QString timeOfDayText(const DateTime& t, const QLocale& locale = QLocale());

// The date and the time of day in the locale's general form (short date, long time without a time zone).
QString generalDateText(const DateTime& t, const QLocale& locale = QLocale());

}  // namespace tarvik
