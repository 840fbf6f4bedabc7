#include "link/filetransfer.h"

#include <algorithm>

#include "core/cp1252.h"
#include "core/guard.h"
#include "link/bearer.h"
#include "link/checksums.h"

namespace tarvik {
namespace {

constexpr std::uint8_t kFileTransferKind = 0x03;  // first byte of every unit file-transfer frame
constexpr std::uint8_t kStartFrame = 0x01;
constexpr std::uint8_t kDataFrame = 0x02;
constexpr std::uint8_t kAcknowledge = 3;  // reply codes
constexpr std::uint8_t kRestart = 4;

// The reply's fixed part: kind byte, device ID, code and transfer number; the acknowledged count follows,
// and the 15-byte form adds a range to send again.
constexpr std::size_t kReplyFixed = 6;
constexpr std::size_t kReplyWithCount = 9;
constexpr std::size_t kReplyWithRange = 15;

constexpr float kInternetProbeDelay = 60;
constexpr float kGlobalstarProbeDelay = 300;

void put24(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 16) & 0xFF));
}

std::int32_t get24(const Bytes& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16));
}

}  // namespace

std::string FileTransfer::bareName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return utf8ToCp1252Lossy(cut == std::string::npos ? path : path.substr(cut + 1));
}

std::int32_t FileTransfer::fileSize() const {
    return sendFileData ? static_cast<std::int32_t>(sendFileData->size()) : 0;
}

FileTransfer::Start FileTransfer::start(const std::string& path) {
    Start out;
    SendFileOpen opened = p_.files.open(path);
    out.outcome = opened.outcome;
    out.reason = opened.reason;
    if (opened.outcome != SendFileOpen::Outcome::Opened || !opened.file) return out;

    // Numbers keep counting across transfers that ended, so that a late reply to an earlier transfer never
    // matches the running one.
    lastFileNo = lastFileNo == 255 ? 1 : static_cast<std::uint8_t>(lastFileNo + 1);
    sendFileNo = lastFileNo;
    sendFileData = std::move(opened.file);
    sendFileName = bareName(path);
    sendFileAcked = 0;
    sendFileTime = 0;
    sendFileResendLen = 0;
    sendFileResendOffset = 0;
    sendFileOffset = 0;
    sendFileBlockLen = 0;
    sendFileTries = 0;
    rearm(1);
    out.name = sendFileName;
    return out;
}

void FileTransfer::cancel() {
    sendFileName.clear();
    sendFileData.reset();
    sendFileNo = 0;
}

void FileTransfer::rearm(int ms) {
    p_.fileTimer.stop();
    p_.fileTimer.setInterval(ms);
    p_.fileTimer.start();
}

// ---- the sender's tick ----------------------------------------------------------------------------------

// The Internet, or Globalstar while its call is up (the state its row takes frame sets in) and its serial
// buffer has drained.
bool FileTransfer::bearerSuitable() const {
    const Link& link = p_.link;
    if (link.activeModem == bearer::Internet) return true;
    const Bearer* b = link.bearerFor(link.activeModem);
    return link.activeModem == bearer::GS && b && link.gsLink.state == b->profile().takesFrameSetsIn &&
           (!globalstarBufferEmpty || globalstarBufferEmpty());
}

void FileTransfer::fileTimer_Timer() {
    guarded(p_.log, "fileTimer", [&] { p_.fileTimer.stop(); });
    if (sendFileNo == 0) return;

    Link& link = p_.link;
    if (!bearerSuitable()) {
        // RF, the satellite terminal and Iridium keep the tries; with no bearer at all they start afresh.
        if (link.activeModem == bearer::None) sendFileTries = 0;
        guarded(p_.log, "fileTimer", [&] { rearm(200); });
        return;
    }
    if (sendFileTries >= kGiveUp) {
        guarded(p_.log, "fileTimer", [&] { giveUp(); });
        guarded(p_.log, "fileTimer", [&] { rearm(200); });
        return;
    }

    Bytes frame;
    bool built = false;
    guarded(p_.log, "fileTimer", [&] { built = buildFrame(frame); });
    if (sendFileNo == 0) return;  // the file could not be read: the transfer ended
    if (built) {
        sendFileTries += 1;
        guarded(p_.log, "fileTimer", [&] { sendFrame(frame); });
    }
    const bool fast = link.activeModem != bearer::Internet && sendFileOffset != 0 && sendFileBlockLen != 0;
    guarded(p_.log, "fileTimer", [&] { rearm(fast ? 200 : 1000); });
}

// The bearer has carried six frames without a sign of progress: it is failed, the transfer stays and goes
// on over whatever the bearer choice gives.
void FileTransfer::giveUp() {
    Link& link = p_.link;
    sendFileTries = 0;
    if (link.activeModem == bearer::Internet) {
        LinkRecord& r = link.internetLink;
        r.set(LinkOk::Failed);
        r.changed = true;
        r.probeDelay = kInternetProbeDelay;
    } else {
        // The call is hung up in order: the state the row's failure puts the machine in.
        LinkRecord& r = link.gsLink;
        const Bearer* b = link.bearerFor(bearer::GS);
        r.dialRequest = false;
        r.set(LinkOk::Failed);
        r.probeDelay = kGlobalstarProbeDelay;
        if (b) r.state = b->profile().failure.restartState;
        p_.window.setTX(false, 1);
        r.awaiting = false;
        r.available = 0;
        r.changed = true;
    }
    link.chooseActive();
}

// The next block's bytes: `length` bytes from the 1-based `offset`, fewer at the end of the file, none
// beyond it.
std::optional<Bytes> FileTransfer::readBlock(std::int32_t offset, std::int32_t length) {
    const std::int32_t size = fileSize();
    if (offset < 1 || offset > size || length <= 0) return Bytes{};
    const std::int32_t n = std::min(length, size - offset + 1);
    return sendFileData->read(offset - 1, static_cast<std::size_t>(n));
}

// Builds the start frame, a block of a range to send again, or the next block of the normal flow. False
// when the file could not be read: the transfer is then over (the compose box unlocked), with its line.
bool FileTransfer::buildFrame(Bytes& frame) {
    frame = {kFileTransferKind};
    if (sendFileOffset == 0) {
        frame.push_back(kStartFrame);
        frame.push_back(sendFileNo);
        put24(frame, static_cast<std::uint32_t>(fileSize()));
        frame.insert(frame.end(), sendFileName.begin(), sendFileName.end());
        frame.push_back(0x00);
        sendFileAcked = 0;
        sendFileResendOffset = 0;
        sendFileTime = now();
        return true;
    }

    std::int32_t from = 0;
    std::optional<Bytes> block;
    if (sendFileResendOffset >= 1) {
        from = sendFileResendOffset;
        const bool last = sendFileResendLen <= static_cast<std::int32_t>(kBlock);
        block = readBlock(from, last ? sendFileResendLen : static_cast<std::int32_t>(kBlock));
        if (block) {
            if (last) {
                sendFileResendOffset = 0;
            } else {
                sendFileResendLen -= static_cast<std::int32_t>(kBlock);
                sendFileResendOffset += static_cast<std::int32_t>(kBlock);
            }
        }
    } else {
        if (p_.time.elapsedSeconds(sendFileTime) >= kRewind) {
            sendFileTime = now();
            sendFileOffset = sendFileAcked + 1;
        }
        from = sendFileOffset;
        block = readBlock(from, static_cast<std::int32_t>(kBlock));
        if (block) {
            sendFileBlockLen = static_cast<std::int32_t>(block->size());
            sendFileOffset += sendFileBlockLen;
        }
    }
    if (!block) {
        const std::string reason = sendFileData ? sendFileData->lastError() : std::string("no file");
        p_.log.addText1("<ERROR> fileTimer (Could not read file '" + cp1252ToUtf8(sendFileName) + "' - " +
                        reason + ")");
        end();
        return false;
    }

    frame.push_back(kDataFrame);
    frame.push_back(sendFileNo);
    put24(frame, static_cast<std::uint32_t>(from));
    const auto k = static_cast<std::uint16_t>(block->size());
    frame.push_back(static_cast<std::uint8_t>(k & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(k >> 8));
    frame.insert(frame.end(), block->begin(), block->end());
    const std::uint16_t crc = crc16(*block);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return true;
}

void FileTransfer::sendFrame(const Bytes& frame) {
    Link& link = p_.link;
    Bearer* b = link.bearerFor(link.activeModem);
    if (!b) return;
    if (link.activeModem == bearer::Internet) {
        if (b->portOpen()) b->send(frame, false);
        return;
    }
    b->send(frame, false);
    // The call is not hung up for idleness while the file flows.
    const float t = now();
    link.gsLink.lastRx = t;
    link.gsLink.lastKeepAlive = t;
}

// ---- the server's replies -------------------------------------------------------------------------------

void FileTransfer::fileTransferReply(std::string_view bearer, const Bytes& reply) {
    const std::string name(bearer);
    if (reply.size() < kReplyFixed) {
        p_.log.addText1("<RX> " + name + " File Transfer - Reply too short (" + std::to_string(reply.size()) +
                        " bytes)");
        return;
    }
    const std::uint8_t code = reply[4];
    const std::uint8_t number = reply[5];
    // Without a transfer there is nothing to acknowledge, whatever number the reply carries.
    if (sendFileNo == 0 || number != sendFileNo) return;
    if (code == kAcknowledge) {
        acknowledge(bearer, reply);
    } else if (code == kRestart) {
        sendFileOffset = 0;
        p_.log.addText1("<RX> " + name + " File Transfer - Restart Requested");
    }
}

void FileTransfer::acknowledge(std::string_view bearer, const Bytes& reply) {
    const std::int32_t size = fileSize();
    const std::int32_t count = reply.size() >= kReplyWithCount ? get24(reply, 6) : 0;
    if (count > size) {
        p_.log.addText1("<RX> " + std::string(bearer) + " File Transfer - Acknowledged " +
                        std::to_string(count) + " bytes of " + std::to_string(size) + ", ignored");
        return;
    }
    if (count > sendFileAcked) {
        sendFileAcked = count;
        sendFileTime = now();
        sendFileTries = 0;
        if (sendFileOffset < sendFileAcked) sendFileOffset = sendFileAcked + 1;
    }
    if (reply.size() == kReplyWithRange) {
        // The range is kept within the file: one that starts outside it asks for nothing.
        std::int32_t from = get24(reply, 9);
        std::int32_t length = get24(reply, 12);
        if (from < 1 || from > size) {
            from = 0;
            length = 0;
        } else {
            length = std::min(length, size - from + 1);
        }
        if (from != sendFileResendOffset || length != sendFileResendLen) {
            sendFileResendOffset = from;
            sendFileResendLen = length;
            sendFileTime = now();
            sendFileTries = 0;
        }
    } else {
        sendFileResendOffset = 0;
    }
    if (sendFileOffset == 0 && count == 0) {
        sendFileOffset = 1;
        rearm(1);
    }
    if (sendFileAcked == size && sendFileResendOffset == 0) {
        complete();
    } else if (count > 0) {
        // The acknowledged share, rounded to a whole percent.
        const std::int64_t percent = (std::int64_t{count} * 200 + size) / (std::int64_t{size} * 2);
        p_.compose.showFileProgress("Sending: File '" + sendFileName + "' " + std::to_string(percent) + "%");
    }
}

void FileTransfer::complete() {
    const std::string name = sendFileName;
    p_.window.addRichText(std::string(), "File '" + name + "'");
    p_.log.addText1("<SENT> File Sent OK '" + cp1252ToUtf8(name) + "'");
    end();
}

void FileTransfer::end() {
    cancel();
    p_.compose.fileTransferEnded();
}

}  // namespace tarvik
