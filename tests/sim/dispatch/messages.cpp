/*
 * Builds the byte strings of messages to the unit, and turns text addresses and unit type numbers
 * into forms the simulator can use. The builders write the type byte first and append the body
 * unchanged, without checking its length. Tagged text goes further and writes each field as tag,
 * length and bytes, with both numbers in base 128.
 */
#include "dispatch/messages.h"

#include <charconv>

namespace dispatchsim {

Bytes message(std::uint8_t type, const Bytes& body) {
    Bytes out{type};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes textMessage(const Bytes& text) {
    return message(msgtype::kText, text);
}

void appendBase128(Bytes& out, std::uint32_t value) {
    // The loop body runs before the test, so 0 still yields one byte, 0x00. For 300 the low group
    // 0x2C gets the continuation bit and becomes 0xAC, then 0x02 ends the number.
    do {
        std::uint8_t group = value & 0x7F;
        value >>= 7;
        if (value != 0) group |= 0x80;
        out.push_back(group);
    } while (value != 0);
}

Bytes taggedTextMessage(const Bytes& sender, const Bytes& text) {
    Bytes out{msgtype::kTaggedText};
    auto field = [&out](std::uint32_t tag, const Bytes& value) {
        appendBase128(out, tag);
        appendBase128(out, static_cast<std::uint32_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    };
    if (!sender.empty()) field(13, sender);
    field(14, text);
    return out;
}

Bytes serverIpMessage(const std::vector<std::uint8_t>& address, const std::vector<std::uint8_t>& gsAddress) {
    Bytes out{msgtype::kServerIp};
    out.insert(out.end(), address.begin(), address.end());
    out.insert(out.end(), gsAddress.begin(), gsAddress.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> parseIPv4(std::string_view text) {
    std::vector<std::uint8_t> octets;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes everything that remains, so a fifth part as in "1.2.3.4.5" ends up
        // inside the number "4.5" and is refused below.
        std::size_t end = part < 3 ? text.find('.', pos) : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view number = text.substr(pos, end - pos);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars stops at the first non-digit without failing, so the end pointer must be
        // compared too. Leading zeros are read as decimal: "010" gives 10.
        if (number.empty() || number.size() > 3 || ec != std::errc{} ||
            ptr != number.data() + number.size() || value > 255)
            return std::nullopt;
        octets.push_back(static_cast<std::uint8_t>(value));
        pos = end + 1;
    }
    return octets;
}

std::string unitMessageName(std::uint8_t type) {
    switch (type) {
        case 0:
            return "Device Reset";
        case 4:
            return "Canned Message Response";
        case 6:
            return "Waypoint Response";
        case 8:
            return "Waypoint List";
        case 10:
            return "Frame Reset";
        case 12:
            return "Test Reply";
        case 28:
            return "Engine Settings Response";
        case 32:
            return "Settings Response";
        case 36:
            return "Server IP Settings";
        case 80:
            return "Transparent Test";
        case 155:
            return "Startup Event";
        case 190:
            return "Position Report";
        case 191:
            return "Overspeed Alert";
        case 254:
            return "Event Report";
        case 255:
            return "Start/Stop Event";
        default:
            // Unlisted types are split by bit 7: 200 is a "Report", 50 is "Unknown".
            return type & 0x80 ? "Report" : "Unknown";
    }
}

}  // namespace dispatchsim
