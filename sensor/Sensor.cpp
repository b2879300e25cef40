#include "Sensor.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

Sensor::Sensor()
    : imageBuffer(tov::kImageTextLength, '\0'),
      depthBuffer(tov::kSixteenBitTextLength, '\0'),
      labelBuffer(tov::kSixteenBitTextLength, '\0') {}

Sensor::~Sensor() = default;

void Sensor::StopTrackingPoint(int) {}

void Sensor::SetHandRaise(bool) {}

void encodeBase64Triple(std::string& text, int position, uint8_t a, uint8_t b, uint8_t c) {
    char* out = &text[static_cast<size_t>(position)];
    out[0] = kAlphabet[a >> 2];
    out[1] = kAlphabet[((a & 0x03) << 4) | (b >> 4)];
    out[2] = kAlphabet[((b & 0x0F) << 2) | (c >> 6)];
    out[3] = kAlphabet[c & 0x3F];
}
