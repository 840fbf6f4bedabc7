/*
 * Walks the chunks of an in-memory RIFF file up to the sound data, and starts the incoming-message
 * sound through the output. The walk checks how many bytes are left before reading, since le32,
 * le16 and tagAt test no bounds themselves. A format chunk must come before the data chunk.
 * playSounds does not call parseWave but hands the raw bytes on.
 */
#include "core/messagesound.h"

#include <algorithm>
#include <stdexcept>

#include "core/guard.h"

namespace tarvik {
namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

bool tagAt(const Bytes& b, std::size_t at, const char (&tag)[5]) {
    for (std::size_t i = 0; i < 4; ++i)
        if (b[at + i] != static_cast<std::uint8_t>(tag[i])) return false;
    return true;
}

}  // namespace

std::optional<WaveInfo> parseWave(const Bytes& file) {
    if (file.size() < 12 || !tagAt(file, 0, "RIFF") || !tagAt(file, 8, "WAVE")) return std::nullopt;
    WaveInfo info;
    bool haveFormat = false;
    std::size_t at = 12;
    // The length check above and the one at the loop's end keep at within the file, so this
    // unsigned subtraction cannot wrap.
    while (file.size() - at >= 8) {
        std::uint32_t size = le32(file, at + 4);
        std::size_t body = at + 8;
        std::size_t available = file.size() - body;
        if (tagAt(file, at, "fmt ")) {
            if (size < 16 || available < 16) return std::nullopt;
            std::uint16_t format = le16(file, body);
            info.channels = le16(file, body + 2);
            // Capped before the cast so that a huge rate cannot turn negative; the cap itself
            // still fails the range check below.
            info.sampleRate = static_cast<int>(std::min<std::uint32_t>(le32(file, body + 4), 1u << 30));
            std::uint16_t blockAlign = le16(file, body + 12);
            info.bitsPerSample = le16(file, body + 14);
            if (format != 1) return std::nullopt;  // PCM only
            if (info.channels < 1 || info.channels > 8) return std::nullopt;
            if (info.bitsPerSample != 8 && info.bitsPerSample != 16 && info.bitsPerSample != 32)
                return std::nullopt;
            if (info.sampleRate < 1000 || info.sampleRate > 384000) return std::nullopt;
            if (blockAlign != info.channels * info.bitsPerSample / 8) return std::nullopt;
            haveFormat = true;
        } else if (tagAt(file, at, "data")) {
            if (!haveFormat) return std::nullopt;
            info.dataOffset = body;
            // A data size running past the end of the file is cut to what is there; other chunks
            // that do so are refused below.
            info.dataSize = std::min<std::size_t>(size, available);
            if (info.dataSize == 0) return std::nullopt;
            return info;
        }
        if (size > available) return std::nullopt;
        // A 5-byte chunk with its body at 20 puts the next header at 26.
        at = body + size + (size & 1);  // chunks are padded to an even length
        if (at > file.size()) return std::nullopt;
    }
    return std::nullopt;
}

void MessageSound::playSounds() {
    guarded(log_, "playSounds", [&] {
        if (msgWave.empty()) throw std::out_of_range("Subscript out of range");
        if (output_.isPlaying()) return;
        output_.play(msgWave);
    });
}

}  // namespace tarvik
