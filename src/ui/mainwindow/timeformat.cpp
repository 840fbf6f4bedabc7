#include "ui/mainwindow/timeformat.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tarvik {
namespace {

QDateTime toQDateTime(const DateTime& t) {
    const DateTime::Parts p = t.parts();
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

}  // namespace

QString withoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) quoted = !quoted;  // '' inside or outside a quote toggles twice
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    return out.replace(blanks, QStringLiteral(" ")).trimmed();
}

QString timeOfDayText(const DateTime& t, const QLocale& locale) {
    return locale.toString(toQDateTime(t).time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString generalDateText(const DateTime& t, const QLocale& locale) {
    const QDateTime dt = toQDateTime(t);
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + timeOfDayText(t, locale);
}

}  // namespace tarvik
