/* udprelay: runs inside the interop test's qemu guest, beside pppd. It takes the UDP datagrams that reach
 * the guest on PORT (the unit's datagrams, which pppd's link delivers to the guest's own address) and
 * passes each one to the host over a serial port, and passes the host's datagrams back to whoever sent the
 * last one. On the serial port each datagram is one frame: the byte 0xA5, its length (two bytes, high byte
 * first, at most 4096) and its bytes; a reader that finds another byte where a frame should start skips it.
 * Plain POSIX, linked statically, so the guest needs no C library of its own. One log line per datagram
 * on standard error (the guest's console). */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

enum { kStart = 0xA5, kMaxDatagram = 4096 };

static int writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: udprelay PORT SERIAL-DEVICE\n");
        return 2;
    }
    const int port = atoi(argv[1]);
    const int line = open(argv[2], O_RDWR | O_NOCTTY);
    if (line < 0) {
        fprintf(stderr, "udprelay: cannot open %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    struct termios t;
    tcgetattr(line, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(tcflag_t)CRTSCTS;
    tcsetattr(line, TCSANOW, &t);

    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons((unsigned short)port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (sock < 0 || bind(sock, (struct sockaddr*)&local, sizeof local) != 0) {
        fprintf(stderr, "udprelay: cannot bind UDP port %d: %s\n", port, strerror(errno));
        return 1;
    }
    fprintf(stderr, "udprelay: UDP port %d <-> %s\n", port, argv[2]);

    struct sockaddr_in peer;
    int havePeer = 0;
    unsigned char frame[3 + kMaxDatagram];
    unsigned char rx[3 + kMaxDatagram];
    size_t rxLength = 0;
    for (;;) {
        struct pollfd fds[2] = {{sock, POLLIN, 0}, {line, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            socklen_t length = sizeof peer;
            const ssize_t n = recvfrom(sock, frame + 3, kMaxDatagram, 0, (struct sockaddr*)&peer, &length);
            if (n >= 0) {
                havePeer = 1;
                frame[0] = kStart;
                frame[1] = (unsigned char)(n >> 8);
                frame[2] = (unsigned char)(n & 0xFF);
                if (writeAll(line, frame, (size_t)n + 3) != 0) return 1;
                fprintf(stderr, "udprelay: %zd bytes from %s:%d to the host\n", n, inet_ntoa(peer.sin_addr),
                        ntohs(peer.sin_port));
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = read(line, rx + rxLength, sizeof rx - rxLength);
            if (n <= 0) continue;
            rxLength += (size_t)n;
            for (;;) {
                size_t skip = 0;
                while (skip < rxLength && rx[skip] != kStart)
                    ++skip;
                if (skip > 0) {
                    fprintf(stderr, "udprelay: %zu bytes outside a frame skipped\n", skip);
                    memmove(rx, rx + skip, rxLength - skip);
                    rxLength -= skip;
                }
                if (rxLength < 3) break;
                const size_t length = (size_t)rx[1] << 8 | rx[2];
                if (length > kMaxDatagram) {  // not a frame start after all
                    memmove(rx, rx + 1, --rxLength);
                    continue;
                }
                if (rxLength < 3 + length) break;
                if (havePeer) {
                    sendto(sock, rx + 3, length, 0, (struct sockaddr*)&peer, sizeof peer);
                    fprintf(stderr, "udprelay: %zu bytes from the host to %s:%d\n", length,
                            inet_ntoa(peer.sin_addr), ntohs(peer.sin_port));
                } else {
                    fprintf(stderr, "udprelay: %zu bytes from the host dropped: no datagram seen yet\n", length);
                }
                memmove(rx, rx + 3 + length, rxLength - 3 - length);
                rxLength -= 3 + length;
            }
        }
    }
}
