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

char formatSeparator(const QString& format, char fallback) {
    QString between;
    bool quoted = false, inField = false, pastField = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            if (pastField) between += c;
            continue;
        }
        const bool field = !quoted && c.isLetter();
        if (field && pastField) break;
        if (field)
            inField = true;
        else if (inField)
            pastField = true;
        if (pastField && !field) between += c;
    }
    between = between.trimmed();
    if (between.size() != 1) return fallback;
    const QChar c = between.at(0);
    if (c.unicode() < 0x21 || c.unicode() > 0x7E || c.isLetterOrNumber()) return fallback;
    return static_cast<char>(c.unicode());
}

QString timeOfDayText(const DateTime& t, const QLocale& locale) {
    // Every message shows its time: the format without its zone is worked out once per locale format, and
    // the time is formatted as a bare time of day (a local date and time would look the zone up first).
    static thread_local QString lastFormat, lastWithoutZone;
    const QString format = locale.timeFormat(QLocale::LongFormat);
    if (format != lastFormat || lastWithoutZone.isNull()) {
        lastWithoutZone = withoutTimeZone(format);
        lastFormat = format;
    }
    const DateTime::Parts p = t.parts();
    return locale.toString(QTime(p.hour, p.minute, p.second), lastWithoutZone);
}

QString generalDateText(const DateTime& t, const QLocale& locale) {
    const QDateTime dt = toQDateTime(t);
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + timeOfDayText(t, locale);
}

}  // namespace tarvik
