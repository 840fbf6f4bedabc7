#pragma once

#include <cstdint>

#include "core/bytes.h"

namespace tarvik {

// The test messages the hidden test panel queues, by its buttons.
enum class TestButton {
    Command2,    // "Command2": type 131
    ToTerminal,  // "To Terminal": type 12, the last tags and 254
    Read,        // "Read": type 12, the last tags alone
    NoTerm,      // "No Term": type 12, the last tags and 10
};

struct TestMessage {
    std::int32_t type = 0;
    Bytes text;
};

// The message of a button: type 131 carries the single byte 138; type 12 carries the 32-bit values of
// tags 11 and 12 of the last tagged text from the server, each in four bytes, least significant first,
// then the button's trailer byte (none for "Read").
TestMessage testMessage(TestButton button, std::int32_t lastTag11, std::int32_t lastTag12);

}  // namespace tarvik
