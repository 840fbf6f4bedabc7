#pragma once

#include <cstdint>

namespace tarvik::test {

// The output speed of a tty in bits per second as the kernel's termios2 holds it (any rate, not only the
// standard ones that termios can name); 0 when it cannot be read. On a pseudo-terminal's master it reads
// the slave's setting.
std::uint32_t ttyOutputSpeed(int fd);

}  // namespace tarvik::test
