// The Globalstar PPP framing, beside the SLIP-style framing of hotpaths_bench.cpp: encoding a datagram
// into an escaped frame and decoding the stream byte by byte. Bytes per second count the payload for the
// encoder and the escaped stream for the decoder. "all" escapes every control character (LCP and IPCP
// frames, and IP frames until the peer's ACCM arrives); "none" is the usual ACCM of 0.
#include <benchmark/benchmark.h>

#include "bearers/globalstar/ppp/pppframe.h"

namespace tarvik {
namespace {

Bytes datagram(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 37 + 11);  // every value, flags and control characters included
    return b;
}

EscapeMap mapOf(std::int64_t all) {
    EscapeMap m{};
    if (all) m.fill(true);
    return m;
}

void BM_PppEncode(benchmark::State& state) {
    const Bytes payload = datagram(static_cast<std::size_t>(state.range(0)));
    const EscapeMap map = mapOf(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(pppFrame(payload, kProtocolIp, map));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PppEncode)->ArgNames({"bytes", "all"})->Args({252, 0})->Args({1020, 0})->Args({1020, 1});

void BM_PppDecode(benchmark::State& state) {
    const Bytes frame =
        pppFrame(datagram(static_cast<std::size_t>(state.range(0))), kProtocolIp, mapOf(state.range(1)));
    PppDecoder decoder;
    std::int64_t good = 0;
    for (auto _ : state) {
        for (std::uint8_t c : frame)
            if (decoder.feed(c).outcome == PppDecoder::Outcome::Frame) ++good;
        benchmark::DoNotOptimize(good);
    }
    if (good != std::int64_t(state.iterations())) {
        state.SkipWithError("not every frame was decoded");
        return;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.size()));
}
BENCHMARK(BM_PppDecode)->ArgNames({"bytes", "all"})->Args({252, 0})->Args({1020, 0})->Args({1020, 1});

}  // namespace
}  // namespace tarvik
