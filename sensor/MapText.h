#pragma once
// The base64 text of the 160x120 maps, written in place into pre-sized
// buffers.
//
// Every three bytes of a map's byte stream become four characters of the
// standard alphabet (capital letters, small letters, digits, "+", "/"); no
// "=" is ever written. The encoders look characters up two at a time: a
// 4096-entry table maps 12 bits to their two characters, so a triple costs
// two lookups and one 4-byte store.
//
// The map text is defined on little-endian bytes (16-bit samples low byte
// first), which is also how these encoders read samples from memory.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the map encoders read samples in little-endian byte order"
#endif

namespace tov {
constexpr int kMapWidth = 160;
constexpr int kMapHeight = 120;
constexpr int kMapSamples = kMapWidth * kMapHeight;
constexpr size_t kImageTextLength = kMapSamples * 3 / 3 * 4;      // one triple a sample
constexpr size_t kSixteenBitTextLength = kMapSamples * 2 / 3 * 4;  // two bytes a sample

namespace maptext {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of each 12-bit value, first character in the low byte,
// so that storing the entry little-endian writes them in order.
struct PairTable {
    uint16_t pairs[4096];
};

constexpr PairTable makePairTable() {
    PairTable table{};
    for (int value = 0; value < 4096; ++value)
        table.pairs[value] = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[value >> 6]) |
                                                   static_cast<uint8_t>(kAlphabet[value & 0x3F]) << 8);
    return table;
}

inline constexpr PairTable kPairTable = makePairTable();

// Writes the four characters of the triple held in the low 24 bits of
// bytes (first byte highest) at out[0] to out[3].
inline void writeTriple(char* out, uint32_t bytes) {
    const uint32_t characters = kPairTable.pairs[(bytes >> 12) & 0xFFF] |
                                static_cast<uint32_t>(kPairTable.pairs[bytes & 0xFFF]) << 16;
    std::memcpy(out, &characters, 4);
}

// The four bytes at p, first byte highest.
inline uint32_t loadBigEndian32(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return __builtin_bswap32(word);
}

// Six bytes of the stream, two triples, at out[0] to out[7]. Reads exactly
// bytes[0] to bytes[5].
inline void writeTwoTriples(char* out, const uint8_t* bytes) {
    writeTriple(out, loadBigEndian32(bytes) >> 8);
    writeTriple(out + 4, loadBigEndian32(bytes + 2) & 0xFFFFFF);
}

}  // namespace maptext
}  // namespace tov

// Writes the four base64 characters of the bytes a, b, c at text[position]
// to text[position + 3]. No bounds check: the caller keeps position + 4
// within the text.
inline void encodeBase64Triple(std::string& text, int position, uint8_t a, uint8_t b, uint8_t c) {
    tov::maptext::writeTriple(&text[static_cast<size_t>(position)],
                              static_cast<uint32_t>(a) << 16 | static_cast<uint32_t>(b) << 8 | c);
}

// A whole 16-bit map into its 51200-character buffer: sampleAt(row, column)
// gives the sample of each grid point. The samples stream low byte first,
// so a triple spans samples; every three samples (six bytes) become eight
// characters. Three grid rows (480 samples) are gathered at a time, a whole
// number of such steps.
template <class SampleAt>
void encodeSixteenBitMap(std::string& buffer, SampleAt sampleAt) {
    constexpr int kRowsAtATime = 3;
    constexpr int kGathered = kRowsAtATime * tov::kMapWidth;
    static_assert(kGathered % 3 == 0 && tov::kMapHeight % kRowsAtATime == 0, "whole steps of three samples");
    char* out = &buffer[0];
    for (int firstRow = 0; firstRow < tov::kMapHeight; firstRow += kRowsAtATime) {
        uint16_t samples[kGathered];
        for (int row = 0; row < kRowsAtATime; ++row)
            for (int column = 0; column < tov::kMapWidth; ++column)
                samples[row * tov::kMapWidth + column] = sampleAt(firstRow + row, column);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
        for (int step = 0; step < kGathered / 3; ++step, bytes += 6, out += 8)
            tov::maptext::writeTwoTriples(out, bytes);
    }
}

// A whole colour map into its 76800-character buffer: pixelAt(row, column)
// points at the sample's three bytes. With fourthByteReadable the caller
// guarantees one more readable byte after every sample's three (a 4-byte
// pixel, or any pixel but a map's last), so that one 4-byte load fetches
// them.
template <class PixelAt>
void encodeColourMap(std::string& buffer, PixelAt pixelAt, bool fourthByteReadable) {
    char* out = &buffer[0];
    if (fourthByteReadable) {
        for (int row = 0; row < tov::kMapHeight; ++row)
            for (int column = 0; column < tov::kMapWidth; ++column, out += 4)
                tov::maptext::writeTriple(out, tov::maptext::loadBigEndian32(pixelAt(row, column)) >> 8);
    } else {
        for (int row = 0; row < tov::kMapHeight; ++row)
            for (int column = 0; column < tov::kMapWidth; ++column, out += 4) {
                const uint8_t* pixel = pixelAt(row, column);
                tov::maptext::writeTriple(out, static_cast<uint32_t>(pixel[0]) << 16 |
                                                   static_cast<uint32_t>(pixel[1]) << 8 | pixel[2]);
            }
    }
}
