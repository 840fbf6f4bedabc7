#pragma once

#include <QLocale>
#include <QString>

#include "core/datetime.h"

namespace tarvik {

// A date-time format of the locale without its time-zone fields ("t"), which the locale's long time
// format carries.
QString withoutTimeZone(const QString& format);

// The separator that a date or time format puts between its first two fields ('.' for "d.M.yyyy", ':' for
// "HH:mm"), or `fallback` when that is not one plain character.
char formatSeparator(const QString& format, char fallback);

// The time of day in the locale's long time format, without a time zone.
QString timeOfDayText(const DateTime& t, const QLocale& locale = QLocale());

// The date and the time of day in the locale's general form (short date, long time without a time zone).
QString generalDateText(const DateTime& t, const QLocale& locale = QLocale());

}  // namespace tarvik
