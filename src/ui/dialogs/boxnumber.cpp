#include "ui/dialogs/boxnumber.h"

#include <QRegularExpression>

#include "core/numbers.h"

namespace tarvik {

double boxLeadingNumber(const QString& text) {
    // A box holds decimal numbers only: the settings file's "&H" and "&O" forms are no number here.
    if (text.trimmed().startsWith(QLatin1Char('&'))) return 0;
    return leadingNumber(text.toStdString());
}

bool isNumericBox(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text.trimmed()).hasMatch();
}

double boxNumber(const QString& text) {
    return roundHalfEven(boxLeadingNumber(text));
}

std::optional<double> numericBoxValue(const QString& text) {
    if (!isNumericBox(text)) return std::nullopt;
    return boxNumber(text);
}

}  // namespace tarvik
