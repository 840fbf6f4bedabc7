#pragma once

// A flood of UDP datagrams at a local port from other processes: `senders` Python programs (the system's
// /usr/bin/python3), each sending the same datagram one after another, as fast as it can, for `seconds`
// from the moment it writes "sending", and then writing how many it sent. The processes end by themselves; the destructor ends any still
// running (by their own handles).

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <memory>
#include <vector>

namespace tarvik::test {

class UdpFlood {
public:
    UdpFlood(int port, int senders, double seconds, const QByteArray& datagram) {
        static const char* const kSender = R"(
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
to = ("127.0.0.1", int(sys.argv[1]))
data = bytes.fromhex(sys.argv[3])
end = time.monotonic() + float(sys.argv[2])
sent = 0
print("sending", flush=True)
while time.monotonic() < end:
    for _ in range(200):
        try:
            s.sendto(data, to)
            sent += 1
        except OSError:
            pass
print(sent, flush=True)
)";
        for (int i = 0; i < senders; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start("/usr/bin/python3", {"-c", kSender, QString::number(port), QString::number(seconds),
                                          QString::fromLatin1(datagram.toHex())});
            p->waitForStarted(5000);
            processes_.push_back(std::move(p));
        }
    }
    UdpFlood(const UdpFlood&) = delete;
    UdpFlood& operator=(const UdpFlood&) = delete;
    ~UdpFlood() {
        for (auto& p : processes_) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // Waits until every sender has begun sending (a Python program can take a while to start on a busy
    // machine); false when one has not within the time.
    bool waitUntilSending(int timeoutMs) {
        for (auto& p : processes_) {
            while (!p->canReadLine())
                if (!p->waitForReadyRead(timeoutMs)) return false;
            p->readLine();
        }
        return true;
    }

    // Waits for every sender to end and returns how many datagrams they sent in all.
    long long sent(int timeoutMs) {
        long long total = 0;
        for (auto& p : processes_) {
            p->waitForFinished(timeoutMs);
            const QList<QByteArray> lines = p->readAllStandardOutput().trimmed().split('\n');
            total += lines.last().toLongLong();
        }
        return total;
    }

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}  // namespace tarvik::test
