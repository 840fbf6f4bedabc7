#include "bearers/satellite/satpdu.h"

#include <array>

namespace tarvik {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, std::uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

void appendHex(std::string& out, const Bytes& data) {
    for (std::uint8_t b : data)
        appendHex(out, b);
}

Bytes finish(std::string text) {
    text += char(26);  // Ctrl-Z ends the PDU
    return toBytes(text);
}

}  // namespace

std::string hex4(std::uint32_t n) {
    std::string out;
    appendHex(out, static_cast<std::uint8_t>(n >> 8));
    appendHex(out, static_cast<std::uint8_t>(n));
    return out;
}

Bytes satChunkMessage(const Bytes& data, int k) {
    const std::size_t n = data.size();
    std::string text = "AT+CMGS=" + std::to_string(2 * n + 34) + "\r";
    text += "02811F110002817100040B";
    text += hex4(static_cast<std::uint32_t>(n + 8));
    const std::string prefix = "1,0," + std::to_string(4 + k) + ",1,";
    appendHex(text, toBytes(prefix));
    appendHex(text, data);
    return finish(std::move(text));
}

Bytes satInternalMessage(const Bytes& command, std::int32_t application) {
    const std::size_t n = command.size();
    const int t = application / 1000 % 10, h = application / 100 % 10, x = application / 10 % 10,
              u = application % 10;
    std::string text = "AT+CMGS=" + std::to_string(2 * n + 20) + "\r";
    text += "02811F11000481";
    for (int digit : {h, t, u, x})  // swapped semi-octets
        text += char('0' + digit);
    text += "00040B";
    text += hex4(static_cast<std::uint32_t>(n));
    appendHex(text, command);
    return finish(std::move(text));
}

int satHexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<PduDecoder::Message> PduDecoder::feed(std::uint8_t c) {
    switch (step) {
        case FirstLine:
            if (c == '\r') {
                step = Header;
                count = 0;
            }
            return std::nullopt;
        case Header:
            if (c == '\n') return std::nullopt;
            if (++count == 8) {
                step = AddressLength;
                addressLength = 0;
                count = 0;
            }
            return std::nullopt;
        case AddressLength: {
            const int v = satHexDigit(c);
            if (v < 0) {
                abandon();
                return std::nullopt;
            }
            if (count == 0) addressLength = static_cast<std::int16_t>(16 * v);
            if (count == 1) addressLength = static_cast<std::int16_t>(addressLength + v);
            if (++count == 4) {
                step = Address;
                count = 0;
                application = 0;
            }
            return std::nullopt;
        }
        case Address: {
            // Weight of each of the characters c0..c3 in the selector, by address length; the filler of an
            // odd length (c0 for 1, c2 for 3) is skipped unchecked.
            static constexpr std::array<std::array<int, 4>, 5> kWeights{{
                {0, 0, 0, 0},
                {0, 1, 0, 0},
                {1, 10, 0, 0},
                {10, 100, 0, 1},
                {100, 1000, 1, 10},
            }};
            const bool filler = (addressLength == 1 && count == 0) || (addressLength == 3 && count == 2);
            if (!filler) {
                if (c < '0' || c > '9') {
                    abandon();
                    return std::nullopt;
                }
                if (addressLength >= 1 && addressLength <= 4)
                    application += (c - '0') * kWeights[addressLength][count];
            }
            const int taken = addressLength >= 3 ? 4 : 2;
            if (++count == taken) {
                step = Skipped;
                count = 0;
            }
            return std::nullopt;
        }
        case Skipped:
            if (++count == 18) {
                step = DataLength;
                count = 0;
            }
            return std::nullopt;
        case DataLength: {
            const int v = satHexDigit(c);
            if (v < 0) {
                abandon();
                return std::nullopt;
            }
            dataLength = (count == 0 ? 0 : dataLength * 16) + v;  // at most 0xFFFF after four digits
            if (++count == 4) {
                step = UserData;
                count = 0;
                dataLength *= 2;
                userData.clear();
                byteValue = 0;
            }
            return std::nullopt;
        }
        case UserData: {
            const int v = satHexDigit(c);
            if (v < 0) {
                abandon();
                return std::nullopt;
            }
            byteValue = static_cast<std::int16_t>(16 * byteValue + v);
            if (count % 2 == 1) {
                if (userData.size() * 2 < static_cast<std::size_t>(dataLength))
                    userData.push_back(static_cast<std::uint8_t>(byteValue));
                byteValue = 0;
            }
            // A length of 0 never completes (the next non-hex character abandons it); the count then
            // stays just past the length instead of running on.
            if (count <= dataLength) ++count;
            if (count == dataLength) {
                step = Idle;
                Message m{application, std::move(userData)};
                userData.clear();
                return m;
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace tarvik
