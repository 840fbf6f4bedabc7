#pragma once

#include <QString>
#include <optional>

namespace tarvik {

// Numbers typed into the dialogs' boxes.

// The decimal number a box's text begins with (blanks skipped; sign, decimal point and exponent allowed; a
// comma is no decimal point; "&H10" is no number, unlike in the settings file); 0 when the text does not
// begin with a number.
double boxLeadingNumber(const QString& text);

// Whether the whole text, blanks around it aside, is one decimal number (optional sign, digits with an
// optional decimal point, optional exponent). An empty box is not numeric.
bool isNumericBox(const QString& text);

// The box number: the leading number rounded to the nearest whole number, a half to the even neighbour
// (12.5 gives 12, 13.5 gives 14). A double, since a box may hold 1e300.
double boxNumber(const QString& text);

// The box number when the box is numeric, else nothing.
std::optional<double> numericBoxValue(const QString& text);

}  // namespace tarvik
