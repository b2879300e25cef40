// The map encoders against a plain scalar base64 loop over the same bytes,
// measured side by side: a 16-bit map (38400 bytes, 51200 characters) and a
// colour map (57600 bytes, 76800 characters).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "GoalTable.h"
#include "MapText.h"

namespace {

// The reference: one alphabet lookup per six bits.
void plainBase64(char* out, const uint8_t* bytes, size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i + 3 <= length; i += 3, out += 4) {
        const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 0x3F];
        out[2] = alphabet[(v >> 6) & 0x3F];
        out[3] = alphabet[v & 0x3F];
    }
}

// Samples that vary at every byte, so no lookup is cheaper than another.
std::vector<uint16_t> sixteenBitSamples() {
    std::vector<uint16_t> samples(tov::kMapSamples);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 2654435761u) >> 9);
    return samples;
}

// 3 bytes a pixel, and the one readable byte after the last pixel that lets
// the encoder load four bytes at a time, as for any sampled camera map.
std::vector<uint8_t> colourPixels() {
    std::vector<uint8_t> pixels(tov::kMapSamples * 3 + 1);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return pixels;
}

// Runs encode once per iteration into text, with the output characters as
// the bytes processed and the heap allocations per call as a counter.
template <class Encode>
void measure(benchmark::State& state, std::string& text, Encode encode) {
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) {
        encode();
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = static_cast<double>(bench::allocationCount() - before) / state.iterations();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void PlainLoopSixteenBit(benchmark::State& state) {
    const std::vector<uint16_t> samples = sixteenBitSamples();
    std::string text(tov::kSixteenBitTextLength, '\0');
    measure(state, text, [&] {
        plainBase64(&text[0], reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2);
    });
}

void SixteenBitMap(benchmark::State& state) {
    const std::vector<uint16_t> samples = sixteenBitSamples();
    std::string text(tov::kSixteenBitTextLength, '\0');
    measure(state, text, [&] {
        encodeSixteenBitMap(text, [&](int row, int column) { return samples[row * tov::kMapWidth + column]; });
    });
}

void PlainLoopColour(benchmark::State& state) {
    const std::vector<uint8_t> pixels = colourPixels();
    std::string text(tov::kImageTextLength, '\0');
    measure(state, text, [&] { plainBase64(&text[0], pixels.data(), tov::kMapSamples * 3); });
}

void ColourMap(benchmark::State& state) {
    const std::vector<uint8_t> pixels = colourPixels();
    std::string text(tov::kImageTextLength, '\0');
    measure(state, text, [&] {
        encodeColourMap(
            text, [&](int row, int column) { return &pixels[3 * (row * tov::kMapWidth + column)]; }, true);
    });
}

}  // namespace

BENCHMARK(PlainLoopSixteenBit)->Unit(benchmark::kMicrosecond);
BENCHMARK(SixteenBitMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoopColour)->Unit(benchmark::kMicrosecond);
BENCHMARK(ColourMap)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    auto gigabytesPerSecond = [](const char* name) {
        return [name](const bench::Medians& m) { return m.counter(name, "bytes_per_second") / 1e9; };
    };
    return bench::runWithGoals(
        argc, argv,
        {
            {"16-bit map ÷ plain base64 loop", [](const bench::Medians& m) { return m.ratio("SixteenBitMap", "PlainLoopSixteenBit"); },
             bench::Goal::AtMost, 0.6, "x"},
            {"16-bit map, characters out", gigabytesPerSecond("SixteenBitMap"), bench::Goal::AtLeast, 3.0, " GB/s"},
            {"16-bit map, heap allocations a map", [](const bench::Medians& m) { return m.counter("SixteenBitMap", "allocs"); },
             bench::Goal::AtMost, 0.0, ""},
            {"colour map ÷ plain base64 loop", [](const bench::Medians& m) { return m.ratio("ColourMap", "PlainLoopColour"); },
             bench::Goal::AtMost, 0.6, "x"},
            {"colour map, characters out", gigabytesPerSecond("ColourMap"), bench::Goal::AtLeast, 3.0, " GB/s"},
            {"colour map, heap allocations a map", [](const bench::Medians& m) { return m.counter("ColourMap", "allocs"); },
             bench::Goal::AtMost, 0.0, ""},
        });
}
