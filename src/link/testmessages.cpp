#include "link/testmessages.h"

namespace tarvik {

namespace {

void appendLittleEndian(Bytes& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

TestMessage testMessage(TestButton button, std::int32_t lastTag11, std::int32_t lastTag12) {
    if (button == TestButton::Command2) return {131, Bytes{138}};
    TestMessage m{12, {}};
    appendLittleEndian(m.text, lastTag11);
    appendLittleEndian(m.text, lastTag12);
    if (button == TestButton::ToTerminal) m.text.push_back(254);
    if (button == TestButton::NoTerm) m.text.push_back(10);
    return m;
}

}  // namespace tarvik
