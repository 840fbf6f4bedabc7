#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/bytes.h"

namespace tarvik {

// The satellite terminal's short messages in PDU mode, written and read as hexadecimal text on serComm1.
//
// Outbound, to the server (destination 17) one chunk of a frame set:
//   "AT+CMGS=" 2n+34 CR  "02811F110002817100040B"  UDL(n+8, 4 hex)  hex("1,0,<4+k>,1,")  hex(data)  Ctrl-Z
// Outbound, to an internal application A (3000..3999, digits T H X U) of the terminal:
//   "AT+CMGS=" 2n+20 CR  "02811F11000481"  H T U X  "00040B"  UDL(n, 4 hex)  hex(text)  Ctrl-Z
// The fixed headers hold the service-centre field (02 81 1F), the SMS-SUBMIT first octet with a relative
// validity period (11), message reference 0, the destination (17 as "71", or four digits in swapped
// semi-octets), protocol identifier 0, 8-bit data (04) and the validity period (0B). The user-data length
// takes two octets on this terminal.

inline constexpr std::size_t kSatChunk = 64;         // data bytes per short message to the server
inline constexpr std::size_t kSatMaxFrameSet = 256;  // four chunks
inline constexpr std::size_t kSatMaxCommand = 256;   // longest internal-application command

// The number in upper-case hexadecimal, four digits.
std::string hex4(std::uint32_t n);

// The whole text written for chunk k (0..3) holding `data` (1..64 bytes).
Bytes satChunkMessage(const Bytes& data, int k);

// The whole text written for one command to internal application `application` (3000..3999).
Bytes satInternalMessage(const Bytes& text, std::int32_t application);

// The short-message part of the receiver's state (the rest is the receiver's own): what the next
// character of an incoming short-message indication means, and the fields read so far.
struct PduDecoder {
    enum Step : std::int16_t {
        Idle = 0,
        FirstLine = 3,      // the rest of the "+CMT: " line, up to CR
        Header = 4,         // service-centre field and first octet: 8 characters, line feeds not counted
        AddressLength = 5,  // originating-address length (2 hex) and type (2 hex)
        Address = 6,        // the address digits in swapped semi-octets: the application selector
        Skipped = 7,        // protocol identifier, data coding and time stamp: 18 characters
        DataLength = 8,     // user-data length in octets, 4 hex
        UserData = 9,       // two hex digits per octet
    };

    struct Message {
        std::int32_t application = 0;
        Bytes userData;
    };

    std::int16_t step = Idle;
    std::int32_t count = 0;
    std::int16_t addressLength = 0;
    std::int32_t application = 0;
    std::int32_t dataLength = 0;  // user data in hex characters
    std::int16_t byteValue = 0;
    Bytes userData;

    // Starts a new indication (the keyword "+CMT: " or "+CBM: " was seen).
    void begin() { step = FirstLine; }
    bool active() const { return step >= FirstLine && step <= UserData; }

    // Takes one character while active(). Returns the message once its last user-data character is in;
    // malformed input abandons the PDU (back to Idle, nothing returned). The user data never grow beyond
    // the length announced, so a stream of hex digits cannot fill the memory.
    std::optional<Message> feed(std::uint8_t c);

private:
    void abandon() {
        count = 0;
        step = Idle;
    }
};

// The value of one hex digit of the terminal's text (0-9, A-F), or -1 for any other character.
int satHexDigit(std::uint8_t c);

}  // namespace tarvik
