#include "position/nmea.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tarvik {

std::uint8_t nmeaChecksum(std::string_view body) {
    std::uint8_t sum = 0;
    for (char c : body)
        sum ^= static_cast<std::uint8_t>(c);
    return sum;
}

std::string nmeaSentence(std::string_view body) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::uint8_t sum = nmeaChecksum(body);
    std::string out;
    out.reserve(body.size() + 6);
    out += '$';
    out += body;
    out += '*';
    out += kHex[sum >> 4];
    out += kHex[sum & 0x0F];
    out += "\r\n";
    return out;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

double nmeaNumber(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // The numeric text: digits, an optional fraction, an optional exponent that has digits.
    const std::size_t start = i;
    std::size_t intDigits = 0;  // integer digits after leading zeros, for telling overflow from underflow
    bool seenNonZero = false;
    while (i < field.size() && isDigit(field[i])) {
        if (field[i] != '0') seenNonZero = true;
        if (seenNonZero) ++intDigits;
        ++i;
    }
    bool anyDigit = i > start;
    if (i < field.size() && field[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < field.size() && isDigit(field[i]))
            ++i;
        anyDigit = anyDigit || i > fracStart;
    }
    if (!anyDigit) return 0.0;
    long long exponent = 0;
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < field.size() && (field[j] == '+' || field[j] == '-')) {
            expNegative = field[j] == '-';
            ++j;
        }
        if (j < field.size() && isDigit(field[j])) {
            while (j < field.size() && isDigit(field[j])) {
                if (exponent < 100000) exponent = exponent * 10 + (field[j] - '0');
                ++j;
            }
            if (expNegative) exponent = -exponent;
            i = j;
        }
    }
    // from_chars takes no "+" in the exponent's place either way; only then is the text rebuilt without
    // it (the sign in front was skipped above, so the exponent's is the only "+" the text can hold).
    std::string_view text = field.substr(start, i - start);
    std::string withoutPlus;
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        withoutPlus.assign(text.substr(0, plus)).append(text.substr(plus + 1));
        text = withoutPlus;
    }
    double value = 0.0;
    auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value =
            static_cast<long long>(intDigits) + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

void NmeaLineSplitter::feed(std::string_view text, const std::function<void(std::string_view line)>& onLine) {
    // With nothing pending the lines are cut straight from the text, and only its unfinished end is kept;
    // otherwise the text goes behind the pending characters first.
    const bool direct = buffer_.empty();
    if (!direct) buffer_.append(text);
    const std::string_view all = direct ? text : std::string_view(buffer_);
    std::size_t start = 0;
    auto keepRest = [&] {
        if (direct)
            buffer_.assign(all.substr(start));
        else
            buffer_.erase(0, start);
    };
    try {
        for (;;) {
            const std::size_t cr = all.find('\r', start);
            if (cr == std::string_view::npos) break;
            const std::string_view line = all.substr(start, cr - start);
            start = cr + 1;
            const std::size_t dollar = line.find('$');
            if (dollar == std::string_view::npos) continue;
            // The handler may not keep the view: the buffer changes after the pass.
            onLine(line.substr(dollar));
        }
    } catch (...) {
        keepRest();
        throw;
    }
    keepRest();
    if (buffer_.size() > kMaxPending) buffer_.clear();
}

}  // namespace tarvik
