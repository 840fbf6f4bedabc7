#pragma once

#include <cstdint>

namespace tarvik {

// Sets a tty's input and output speed to any rate in bits per second through Linux's arbitrary-rate
// interface (termios2 with BOTHER), leaving every other setting as it is; 0 or the errno. The driver makes
// the nearest rate its hardware can.
int setLineSpeed(int fd, std::uint32_t rate);

}  // namespace tarvik
