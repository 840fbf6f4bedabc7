#include "position/nmea.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tarvik {

std::uint8_t nmeaChecksum(std::string_view body) {
    // Eight characters at a time: XOR works byte by byte, so the word's eight bytes fold into one at the end.
    std::uint64_t wide = 0;
    std::size_t i = 0;
    for (; body.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, body.data() + i, sizeof word);
        wide ^= word;
    }
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    auto sum = static_cast<std::uint8_t>(wide);
    for (; i < body.size(); ++i)
        sum ^= static_cast<std::uint8_t>(body[i]);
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
    return static_cast<unsigned char>(c - '0') < 10;
}

}  // namespace

double nmeaNumber(std::string_view field) {
    const char* p = field.data();
    const char* const end = p + field.size();
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The numeric text: digits, an optional fraction, an optional exponent that has digits.
    const char* const start = p;
    while (p != end && *p == '0')
        ++p;
    const char* const significant = p;
    while (p != end && isDigit(*p))
        ++p;
    // Integer digits after leading zeros, for telling overflow from underflow.
    const long long intDigits = p - significant;
    bool anyDigit = p != start;
    if (p != end && *p == '.') {
        ++p;
        const char* const fraction = p;
        while (p != end && isDigit(*p))
            ++p;
        anyDigit = anyDigit || p != fraction;
    }
    if (!anyDigit) return 0.0;
    long long exponent = 0;
    bool exponentPlus = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool expNegative = false;
        if (q != end && (*q == '+' || *q == '-')) {
            expNegative = *q == '-';
            exponentPlus = !expNegative;
            ++q;
        }
        if (q != end && isDigit(*q)) {
            while (q != end && isDigit(*q)) {
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
                ++q;
            }
            if (expNegative) exponent = -exponent;
            p = q;
        } else {
            exponentPlus = false;
        }
    }
    // from_chars takes no "+" in the exponent's place; only then is the text rebuilt without it.
    std::string_view text(start, static_cast<std::size_t>(p - start));
    std::string withoutPlus;
    if (exponentPlus) {
        const std::size_t plus = text.find('+');
        withoutPlus.assign(text.substr(0, plus)).append(text.substr(plus + 1));
        text = withoutPlus;
    }
    double value = 0.0;
    auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = intDigits + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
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
