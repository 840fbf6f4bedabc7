#include "position/entrynumber.h"

#include <limits>
#include <string>

#include "core/numbers.h"

namespace tarvik {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int kMaxDigits = 19;  // 10^19 - 1 still fits 64 unsigned bits

}  // namespace

EntryNumber EntryNumber::parse(std::string_view text) {
    std::string t;
    t.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') t += c;

    EntryNumber n;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) n.negative_ = t[i++] == '-';
    int kept = 0;
    bool any = false;
    auto digit = [&](char c, bool fraction) {
        any = true;
        if (kept == 0 && c == '0') {
            if (fraction) --n.exponent_;
            return;
        }
        if (kept < kMaxDigits) {
            n.mantissa_ = n.mantissa_ * 10 + static_cast<std::uint64_t>(c - '0');
            ++kept;
            if (fraction) --n.exponent_;
        } else if (!fraction) {
            ++n.exponent_;  // a digit beyond those kept still counts for the magnitude
        }
    };
    while (i < t.size() && isDigit(t[i]))
        digit(t[i++], false);
    if (i + 1 < t.size() && t[i] == '.' && isDigit(t[i + 1])) {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            digit(t[i++], true);
    }
    if (!any) return EntryNumber();
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        std::size_t j = i + 1;
        bool neg = false;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) neg = t[j++] == '-';
        std::int64_t e = 0;
        bool digits = false;
        while (j < t.size() && isDigit(t[j])) {
            digits = true;
            if (e < 1000000000) e = e * 10 + (t[j] - '0');
            ++j;
        }
        if (digits) n.exponent_ += neg ? -e : e;
    }
    // The same grammar as the settings file's leading-number rule, so the double agrees with it.
    n.value_ = leadingNumber(t);
    if (n.mantissa_ == 0) n.exponent_ = 0;
    return n;
}

std::int64_t EntryNumber::timesRounded(std::int64_t factor) const {
    using U = unsigned __int128;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (mantissa_ == 0 || factor == 0) return 0;
    bool negative = negative_ != (factor < 0);
    U f = factor < 0 ? U(0) - U(factor) : U(factor);  // |factor|, also for the smallest value
    f &= (U(1) << 64) - 1;
    U p = U(mantissa_) * f;  // below 10^19 × 2^64: fits 128 bits
    U whole = 0;
    if (exponent_ >= 0) {
        whole = p;
        for (std::int64_t k = 0; k < exponent_; ++k) {
            if (whole > U(kMax)) break;
            whole *= 10;
        }
    } else if (exponent_ < -38) {
        return 0;  // below 10^-38 × 2^128: far less than a half
    } else {
        U q = 1;
        for (std::int64_t k = 0; k < -exponent_; ++k)
            q *= 10;
        whole = p / q;
        U rem = p % q;
        // rem < q <= 10^38, so 2 × rem fits 128 bits.
        if (2 * rem > q || (2 * rem == q && (whole & 1) != 0)) ++whole;
    }
    if (whole > U(kMax)) return negative ? kMin : kMax;
    std::int64_t r = static_cast<std::int64_t>(whole);
    return negative ? -r : r;
}

}  // namespace tarvik
