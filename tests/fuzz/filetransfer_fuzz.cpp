// The file-transfer sender driven by arbitrary server replies (kind 252, any length, any numbers) mixed
// with ticks of its timer, bearer changes, cancels and new starts, over an in-memory file. After every
// step: the acknowledged count and the range to send again stay within the file; every frame sent is a
// well-formed start frame or a data block of at most 1024 bytes inside the file (the empty block only at
// size + 1) whose bytes and CRC are the file's; progress lines stay within 0..100 %; a finished transfer
// is reported once per start.
//
// Input: a sequence of steps, an op byte (low 2 bits) and its parameter bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/checksums.h"
#include "link/filetransfer.h"
#include "linkfixture.h"

using namespace tarvik;

namespace {

[[noreturn]] void fail() {
    std::abort();
}

struct MemFile : SendFileSource {
    const Bytes& content;
    explicit MemFile(const Bytes& c) : content(c) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(content.size()); }
    std::optional<Bytes> read(std::int64_t offset, std::size_t length) override {
        if (offset < 0 || offset + static_cast<std::int64_t>(length) > size()) fail();
        return Bytes(content.begin() + offset, content.begin() + offset + static_cast<std::ptrdiff_t>(length));
    }
    std::string lastError() const override { return {}; }
};

struct MemFiles : SendFileSystem {
    Bytes content;
    SendFileOpen open(const std::string&) override {
        SendFileOpen o;
        o.outcome = SendFileOpen::Outcome::Opened;
        o.file = std::make_unique<MemFile>(content);
        return o;
    }
};

struct Window : FileTransferWindow {
    int ended = 0;
    void showFileProgress(const std::string& line) override {
        const std::size_t space = line.rfind(' ');
        if (space == std::string::npos || line.back() != '%') fail();
        const int percent = std::stoi(line.substr(space + 1));
        if (percent < 0 || percent > 100) fail();
    }
    void fileTransferEnded() override { ++ended; }
};

std::uint32_t le24(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16;
}

void checkFrame(const Bytes& f, const Bytes& file) {
    if (f.size() < 2 || f[0] != 0x03) fail();
    if (f[1] == 0x01) {
        if (f.size() < 7 || f.back() != 0 || le24(f, 3) != file.size()) fail();
        return;
    }
    if (f[1] != 0x02 || f.size() < 10) fail();
    const std::uint32_t offset = le24(f, 3);
    const std::size_t k = f[6] | f[7] << 8;
    if (k > FileTransfer::kBlock || f.size() != 10 + k) fail();
    if (k == 0) {
        if (offset < 1 || offset > file.size() + 1) fail();
        return;
    }
    if (offset < 1 || offset - 1 + k > file.size()) fail();
    const Bytes block(f.begin() + 8, f.begin() + 8 + static_cast<std::ptrdiff_t>(k));
    if (!std::equal(block.begin(), block.end(), file.begin() + offset - 1)) fail();
    if (crc16(block) != (f[8 + k] << 8 | f[9 + k])) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test::LinkFixture f;
    Link& link = f.link;
    test::FakeClock& clock = f.clock;
    test::RecordingSenders& senders = f.senders;
    link.internetLink.state = 23;
    link.internetLink.available = 1;
    link.internetLink.linkOk = 1;
    link.chooseActive();
    test::ManualTimer timer;
    Window compose;
    MemFiles files;
    FileTransfer ft({.link = link,
                     .fileTimer = timer,
                     .time = f.time,
                     .log = f.log,
                     .window = f.window,
                     .compose = compose,
                     .files = files});
    int starts = 0;

    std::size_t p = 0;
    while (p < size) {
        const std::uint8_t op = data[p++];
        switch (op & 3) {
            case 0: {  // a new file of 0 .. 8 KiB (any running transfer is cancelled first, as the menu does)
                if (p + 1 >= size) return 0;
                const std::size_t n = (data[p] | data[p + 1] << 8) % 8193;
                p += 2;
                ft.cancel();
                // content[i] = 31 i + op (mod 256), copied out of one pattern made once: a byte loop over 8 KiB
                // per start, traced by the coverage instrumentation, was a third of the run. 223 is 31's
                // inverse modulo 256.
                static const Bytes pattern = [] {
                    Bytes b(8192 + 256);
                    for (std::size_t k = 0; k < b.size(); ++k)
                        b[k] = static_cast<std::uint8_t>(k * 31);
                    return b;
                }();
                const std::size_t shift = (op * 223u) % 256u;
                files.content.assign(pattern.begin() + static_cast<std::ptrdiff_t>(shift),
                                     pattern.begin() + static_cast<std::ptrdiff_t>(shift + n));
                ft.start("/x/" + std::to_string(n));
                ++starts;
                break;
            }
            case 1: {  // a reply: length byte, then the bytes after FC and the device ID
                if (p >= size) return 0;
                const std::size_t wanted = data[p++] % 20;
                const std::size_t n = std::min<std::size_t>(wanted, size - p);
                Bytes r{0xFC, 0xFF, 0xFF, 0xFF};
                r.insert(r.end(), data + p, data + p + n);
                p += n;
                // Most replies carry the running number, so the fuzzer reaches the interesting paths.
                if (r.size() > 5 && (op & 4)) r[5] = ft.sendFileNo;
                link.parse("Internet", r, false);
                break;
            }
            case 2: {  // ticks, with the clock moving by the timer's interval
                const int n = 1 + (op >> 2);
                for (int i = 0; i < n; ++i) {
                    clock.advance(timer.ms / 1000.0);
                    timer.fire();
                }
                break;
            }
            case 3:  // the bearer changes, or the driver cancels
                if (op & 4) {
                    ft.cancel();
                } else {
                    link.internetLink.linkOk = (op & 8) ? 2 : 1;
                    link.chooseActive();
                }
                break;
        }
        for (const auto& s : senders.take())
            if (!s.frameSet.empty() && s.frameSet[0] == 0x03) checkFrame(s.frameSet, files.content);
        if (ft.sendFileNo != 0) {
            const auto fileSize = static_cast<std::int32_t>(files.content.size());
            if (ft.sendFileAcked < 0 || ft.sendFileAcked > fileSize) fail();
            if (ft.sendFileResendOffset < 0 || ft.sendFileResendOffset > fileSize) fail();
            if (ft.sendFileResendOffset > 0 &&
                ft.sendFileResendOffset + ft.sendFileResendLen - 1 > fileSize)
                fail();
        }
        if (compose.ended > starts) fail();
    }
    return 0;
}
