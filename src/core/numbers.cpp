/*
 * Turns the start of a text into a double. leadingNumber drops blanks, sends "&H" and "&O" texts
 * to radixNumber, and otherwise marks off sign, digits, fraction and exponent by hand, then
 * rebuilds them as a string for std::from_chars. The parts are kept separately because outOfRange
 * needs them to tell too large from too small when the conversion fails.
 */
#include "core/numbers.h"

#include <charconv>
#include <string>
#include <system_error>

namespace tarvik {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "&H1F" or "&O17" (after the "&"): the digits that follow, as far as they go; none gives 0.
double radixNumber(std::string_view t, int radix) {
    double v = 0;
    for (char c : t) {
        // "1F" in base 16 gives 1 * 16 + 15 = 31; "18" in base 8 stops at the 8 and gives 1.
        int d = hexDigit(c);
        if (d < 0 || d >= radix) break;
        v = v * radix + d;
    }
    return v;
}

// A decimal number whose magnitude does not fit a double: infinity when it is large, 0 when it is tiny.
double outOfRange(bool negative, std::string_view intDigits, std::string_view fracDigits,
                  std::string_view expDigits, bool expNegative) {
    long long order = 0;  // the power of ten of the first significant digit
    std::size_t first = intDigits.find_first_not_of('0');
    if (first != std::string_view::npos) {
        order = static_cast<long long>(intDigits.size() - first) - 1;
    } else {
        std::size_t f = fracDigits.find_first_not_of('0');
        if (f == std::string_view::npos) return negative ? -0.0 : 0.0;
        // "0.001" has two zeros before the 1, so its order is -3; "1234" gets 3 in the branch
        // above.
        order = -static_cast<long long>(f) - 1;
    }
    long long exponent = 0;
    for (char c : expDigits) {
        exponent = exponent * 10 + (c - '0');
        // Stopping here also keeps a very long exponent from overflowing the long long.
        if (exponent > 1000000000) break;  // far beyond any double either way
    }
    order += expNegative ? -exponent : exponent;
    double inf = std::numeric_limits<double>::infinity();
    // Only numbers outside the double range get here, so the sign of the order is enough:
    // "0.001e400" has -3 + 400 = 397 and becomes infinity.
    if (order > 0) return negative ? -inf : inf;
    return negative ? -0.0 : 0.0;
}

}  // namespace

double leadingNumber(std::string_view text) {
    std::string t;
    t.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') t += c;

    if (t.size() >= 2 && t[0] == '&') {
        if (t[1] == 'H' || t[1] == 'h') return radixNumber(std::string_view(t).substr(2), 16);
        if (t[1] == 'O' || t[1] == 'o') return radixNumber(std::string_view(t).substr(2), 8);
        return 0;
    }

    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::size_t intStart = i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    std::string_view intDigits = std::string_view(t).substr(intStart, i - intStart);
    std::string_view fracDigits;
    // A point counts only with a digit after it, so "5.e3" reads as 5.
    if (i + 1 < t.size() && t[i] == '.' && isDigit(t[i + 1])) {
        std::size_t fracStart = ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i;
        fracDigits = std::string_view(t).substr(fracStart, i - fracStart);
    }
    if (intDigits.empty() && fracDigits.empty()) return 0;

    std::string_view expDigits;
    bool expNegative = false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        // j looks ahead on its own, so an "E" without digits, as in "5E+", is left out and the 5
        // stands.
        std::size_t j = i + 1;
        bool neg = false;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) neg = t[j++] == '-';
        std::size_t expStart = j;
        while (j < t.size() && isDigit(t[j]))
            ++j;
        if (j > expStart) {
            expDigits = std::string_view(t).substr(expStart, j - expStart);
            expNegative = neg;
        }
    }

    // The matched number in the form std::from_chars takes: no "+", a digit before the point.
    std::string number = negative ? "-" : "";
    number += intDigits.empty() ? std::string_view("0") : intDigits;
    if (!fracDigits.empty()) {
        number += '.';
        number += fracDigits;
    }
    if (!expDigits.empty()) {
        number += expNegative ? "e-" : "e";
        number += expDigits;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars leaves value untouched on this error, so returning it would give 0 for both
    // extremes.
    if (ec == std::errc::result_out_of_range)
        return outOfRange(negative, intDigits, fracDigits, expDigits, expNegative);
    return value;
}

}  // namespace tarvik
