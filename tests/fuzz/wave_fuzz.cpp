// Arbitrary bytes as a WAVE file: no crash, and whatever the header reader accepts lies within the file
// and has a format the audio output can be given.
#include <cstdint>
#include <cstdlib>

#include "core/messagesound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvik::Bytes file(data, data + size);
    auto info = tarvik::parseWave(file);
    if (!info) return 0;
    if (info->dataSize == 0 || info->dataOffset > size || info->dataSize > size - info->dataOffset)
        std::abort();
    if (info->channels < 1 || info->channels > 8) std::abort();
    if (info->bitsPerSample != 8 && info->bitsPerSample != 16 && info->bitsPerSample != 32) std::abort();
    if (info->sampleRate < 1000 || info->sampleRate > 384000) std::abort();
    return 0;
}
