// The per-byte and per-line paths that run for every datagram, serial read and NMEA sentence.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bearers/envelope.h"
#include "bearers/slip.h"
#include "core/eventlog.h"
#include "link/checksums.h"
#include "position/nmea.h"

namespace tarvik {
namespace {

Bytes payload(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 37 + 11);  // includes 0xC0/0xDB
    return b;
}

void BM_Crc16(benchmark::State& state) {
    const Bytes data = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc16(data));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(252)->Arg(1020);

void BM_SlipFrameAndDecode(benchmark::State& state) {
    const Bytes frame = slipFrame(payload(static_cast<std::size_t>(state.range(0))));
    SlipDecoder decoder(4096);
    std::int64_t good = 0;
    for (auto _ : state) {
        for (std::uint8_t c : frame) {
            SlipDecoder::Outcome outcome;
            const Bytes* contents = nullptr;
            if (decoder.feed(c, outcome, contents) && outcome == SlipDecoder::Outcome::Good) ++good;
        }
        benchmark::DoNotOptimize(good);
    }
    if (good != std::int64_t(state.iterations())) {
        state.SkipWithError("not every frame was decoded");
        return;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.size()));
}
BENCHMARK(BM_SlipFrameAndDecode)->Arg(252)->Arg(1020);

// A real receiver capture cut into lines, as the serial GPS reader does it. The captures are stored with
// LF line ends; a receiver ends its sentences with CR LF, so the bench feeds CR LF lines (the splitter cuts
// at CR) in reads of 64 bytes, as a serial port delivers them. A run that finds no line fails.
void BM_NmeaSplitter(benchmark::State& state) {
    std::ifstream in(std::string(TARVIK_SHARED_DIR) + "/testdata/nmea/bu353s4.log", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string capture;
    for (char c : file) {
        if (c == '\n') capture += '\r';
        capture += c;
    }
    if (capture.empty()) {
        state.SkipWithError("capture not found");
        return;
    }
    std::size_t lines = 0;
    for (auto _ : state) {
        NmeaLineSplitter splitter;
        for (std::size_t at = 0; at < capture.size(); at += 64)
            splitter.feed(std::string_view(capture).substr(at, 64), [&](std::string_view) { ++lines; });
    }
    if (lines == 0) {
        state.SkipWithError("no line was split: the bench measured nothing");
        return;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(capture.size()));
    state.SetItemsProcessed(std::int64_t(lines));
}
BENCHMARK(BM_NmeaSplitter);

void BM_OneLine(benchmark::State& state) {
    const std::string text = "<ERROR> Something failed\r\nwith a description\r\n  over   several   lines\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(oneLine(text));
}
BENCHMARK(BM_OneLine);

}  // namespace
}  // namespace tarvik
