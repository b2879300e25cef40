#pragma once
// The map attributes' base64 text back to bytes and 16-bit samples.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A character outside the standard alphabet fails the calling test.
inline std::vector<uint8_t> decodeBase64Bytes(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        uint32_t bits = 0;
        for (size_t k = 0; k < 4; ++k) {
            const size_t value = alphabet.find(text[i + k]);
            if (value == std::string::npos) ADD_FAILURE() << "not base64 at " << i + k;
            bits = (bits << 6) | static_cast<uint32_t>(value & 63);
        }
        bytes.push_back(static_cast<uint8_t>(bits >> 16));
        bytes.push_back(static_cast<uint8_t>(bits >> 8));
        bytes.push_back(static_cast<uint8_t>(bits));
    }
    return bytes;
}

// Samples stored low byte first.
inline std::vector<uint16_t> decodeSixteenBitSamples(const std::string& text) {
    const std::vector<uint8_t> bytes = decodeBase64Bytes(text);
    std::vector<uint16_t> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) samples.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    return samples;
}
