// Apart from everything else: the kernel's termios2 header clashes with <termios.h>.
#include "support/ttyspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tarvik::test {

std::uint32_t ttyOutputSpeed(int fd) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

}  // namespace tarvik::test
