#pragma once
// The abstract sensor that the plug-in drives, and the map values it publishes.
//
// Maps are 160x120 samples, row by row. Each map value is empty until its back
// end first writes it, then the base64 text of the latest requested map:
// colour 3 bytes a sample (76800 characters), depth and user label 16 bits a
// sample, low byte first (51200 characters each).

#include <cstdint>
#include <string>
#include <vector>

#include "variant.h"

namespace tov {
constexpr int kMapWidth = 160;
constexpr int kMapHeight = 120;
constexpr int kMapSamples = kMapWidth * kMapHeight;
constexpr size_t kImageTextLength = kMapSamples * 3 / 3 * 4;      // one triple a sample
constexpr size_t kSixteenBitTextLength = kMapSamples * 2 / 3 * 4;  // two bytes a sample
}  // namespace tov

class Sensor {
public:
    Sensor();
    virtual ~Sensor();

    // Polls the runtime without waiting. True when a new frame was read, the
    // frame JSON rewritten and the requested map values refreshed.
    virtual bool ReadFrame(bool updateDepth, bool updateImage, bool updateLabelMap) = 0;
    // Set up and not failed. Once false, false for good.
    virtual bool IsConnected() = 0;
    // The latest frame JSON text; empty before the first new frame.
    virtual const std::string& GetFrameJson() = 0;
    // Points as flat lists, three numbers a point; numbers after the last
    // whole triple are ignored.
    virtual std::vector<FB::variant> ConvertWorldToImageSpace(const std::vector<double>& points) = 0;
    virtual std::vector<FB::variant> ConvertImageToWorldSpace(const std::vector<double>& points) = 0;
    // Hand tracking controls; only back ends with hand points override them.
    virtual void StopTrackingPoint(int id);
    virtual void SetHandRaise(bool enable);

    FB::variant imageMap;
    FB::variant depthMap;
    FB::variant labelMap;
    // Pre-sized text buffers that the encoders overwrite in place; their
    // lengths never change.
    std::string imageBuffer;
    std::string depthBuffer;
    std::string labelBuffer;
};

// Writes the four base64 characters of the bytes a, b, c at text[position]
// to text[position + 3]. No bounds check: the caller keeps position + 4
// within the text.
// Inline: the map encoders call it once per triple, 32000 times a frame.
inline void encodeBase64Triple(std::string& text, int position, uint8_t a, uint8_t b, uint8_t c) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char* out = &text[static_cast<size_t>(position)];
    out[0] = alphabet[a >> 2];
    out[1] = alphabet[((a & 0x03) << 4) | (b >> 4)];
    out[2] = alphabet[((b & 0x0F) << 2) | (c >> 6)];
    out[3] = alphabet[c & 0x3F];
}

// Streams 16-bit samples, low byte first, into a pre-sized buffer: every three
// bytes of the stream become one base64 triple, so a triple spans samples.
// Feed exactly kMapSamples samples to fill a 51200-character buffer.
class SixteenBitMapEncoder {
public:
    explicit SixteenBitMapEncoder(std::string& buffer) : text(buffer) {}

    void push(uint16_t sample) {
        switch (state) {
        case 0:  // nothing pending
            lowHigh[0] = sample & 0xFF;
            lowHigh[1] = sample >> 8;
            state = 2;
            break;
        case 2:  // two bytes pending: this sample's low byte completes the triple
            encodeBase64Triple(text, position, lowHigh[0], lowHigh[1], sample & 0xFF);
            position += 4;
            lowHigh[0] = sample >> 8;
            state = 1;
            break;
        default:  // one byte pending: this sample's two bytes complete it
            encodeBase64Triple(text, position, lowHigh[0], sample & 0xFF, sample >> 8);
            position += 4;
            state = 0;
            break;
        }
    }

    // Characters written so far.
    int written() const { return position; }

private:
    std::string& text;
    int position = 0;
    int state = 0;  // bytes of the current triple still pending
    uint8_t lowHigh[2] = {0, 0};
};

// The colour sample at (row, column) of the map grid: its three bytes, as
// stored by the runtime, make one triple at 4 * (160 * row + column).
inline void encodeColourSample(std::string& buffer, int row, int column, uint8_t a, uint8_t b, uint8_t c) {
    encodeBase64Triple(buffer, 4 * (tov::kMapWidth * row + column), a, b, c);
}
