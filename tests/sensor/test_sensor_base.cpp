#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Sensor.h"

namespace {

// The least a sensor can be, to look at the base part.
class BareSensor : public Sensor {
public:
    bool ReadFrame(bool, bool, bool) override { return false; }
    bool IsConnected() override { return false; }
    const std::string& GetFrameJson() override { return json; }
    std::vector<FB::variant> ConvertWorldToImageSpace(const std::vector<double>&) override { return {}; }
    std::vector<FB::variant> ConvertImageToWorldSpace(const std::vector<double>&) override { return {}; }
    std::string json;
};

// The plain rule, one character per six bits: what the table encoders
// must reproduce.
std::string referenceBase64(const std::vector<uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(v >> shift) & 0x3F];
    }
    return text;
}

std::string encodeWhole(const std::string& bytes) {
    std::string text(bytes.size() / 3 * 4, '?');
    for (size_t i = 0; i + 3 <= bytes.size(); i += 3)
        encodeBase64Triple(text, static_cast<int>(i / 3 * 4), bytes[i], bytes[i + 1], bytes[i + 2]);
    return text;
}

// A byte stream of whole steps (6 bytes: two triples, three 16-bit samples)
// in which every byte value occurs at every position of a step, with a
// different neighbourhood each time.
std::vector<uint8_t> everyValueAtEveryPosition(size_t steps, size_t stepBytes) {
    std::vector<uint8_t> bytes(steps * stepBytes);
    for (size_t step = 0; step < steps; ++step)
        for (size_t position = 0; position < stepBytes; ++position)
            bytes[step * stepBytes + position] = static_cast<uint8_t>(step + 89 * position + (step >> 8) * 7);
    return bytes;
}

}  // namespace

TEST(SensorBase, NewSensorHasEmptyMapsAndNulBuffers) {
    BareSensor sensor;
    EXPECT_TRUE(sensor.imageMap.empty());
    EXPECT_TRUE(sensor.depthMap.empty());
    EXPECT_TRUE(sensor.labelMap.empty());
    EXPECT_EQ(sensor.imageBuffer.size(), 76800u);
    EXPECT_EQ(sensor.depthBuffer.size(), 51200u);
    EXPECT_EQ(sensor.labelBuffer.size(), 51200u);
    for (const std::string* buffer : {&sensor.imageBuffer, &sensor.depthBuffer, &sensor.labelBuffer})
        EXPECT_TRUE(std::all_of(buffer->begin(), buffer->end(), [](char ch) { return ch == '\0'; }));
    // The hand controls do nothing in the base.
    sensor.StopTrackingPoint(3);
    sensor.SetHandRaise(true);
}

TEST(SensorBase, Base64TripleMatchesRfc4648Vectors) {
    EXPECT_EQ(encodeWhole("foo"), "Zm9v");
    EXPECT_EQ(encodeWhole("foobar"), "Zm9vYmFy");
    EXPECT_EQ(encodeWhole(std::string("\xFF\xFF\xFF\x00\x00\x00", 6)), "////AAAA");
    EXPECT_EQ(encodeWhole(std::string("\xFB\xEF\xBE", 3)), "++++");
}

TEST(SensorBase, Base64TripleWritesOnlyItsFourCharacters) {
    std::string text(12, '.');
    encodeBase64Triple(text, 4, 'f', 'o', 'o');
    EXPECT_EQ(text, "....Zm9v....");
}

TEST(SensorBase, Base64TripleEqualsThePlainRuleForEveryTriple) {
    // All 2^24 triples: every byte value at every position with every neighbour.
    std::string text(4, '?');
    std::vector<uint8_t> bytes(3);
    for (uint32_t v = 0; v < (1u << 24); ++v) {
        bytes = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        encodeBase64Triple(text, 0, bytes[0], bytes[1], bytes[2]);
        if (text != referenceBase64(bytes)) FAIL() << "triple " << std::hex << v << ": " << text;
    }
}

TEST(SensorBase, SixteenBitMapEqualsThePlainRuleOnItsLowByteFirstStream) {
    // Every byte value at each of the six positions of a three-sample step.
    const std::vector<uint8_t> bytes = everyValueAtEveryPosition(tov::kMapSamples / 3, 6);
    std::vector<uint16_t> samples(tov::kMapSamples);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    BareSensor sensor;
    encodeSixteenBitMap(sensor.depthBuffer, [&](int row, int column) { return samples[row * 160 + column]; });
    EXPECT_EQ(sensor.depthBuffer.size(), 51200u);
    EXPECT_EQ(sensor.depthBuffer, referenceBase64(bytes));
    EXPECT_EQ(sensor.depthBuffer.find('='), std::string::npos);
}

TEST(SensorBase, SixteenBitSamplesStreamLowByteFirstAcrossTriples) {
    // Three samples of 1000 mm: E8 03 E8 | 03 E8 03.
    BareSensor sensor;
    encodeSixteenBitMap(sensor.depthBuffer, [](int row, int column) { return row == 0 && column < 3 ? 1000 : 0; });
    EXPECT_EQ(sensor.depthBuffer.substr(0, 8), "6APoA+gD");
    EXPECT_EQ(sensor.depthBuffer.substr(8, 4), "AAAA");
}

TEST(SensorBase, ColourMapEqualsThePlainRuleWithAndWithoutAFourthByte) {
    // Every byte value at each position of a sample; sample (r, c) at 4 * (160r + c).
    std::vector<uint8_t> bytes = everyValueAtEveryPosition(tov::kMapSamples, 3);
    const std::string expected = referenceBase64(bytes);
    for (bool fourthByteReadable : {false, true}) {
        // Without the promise the last sample ends the allocation, so a wider
        // read shows up under the address sanitizer.
        std::vector<uint8_t> pixels(bytes.begin(), bytes.end());
        if (fourthByteReadable) pixels.push_back(0xA5);
        pixels.shrink_to_fit();
        BareSensor sensor;
        encodeColourMap(
            sensor.imageBuffer, [&](int row, int column) { return &pixels[3 * (row * 160 + column)]; },
            fourthByteReadable);
        EXPECT_EQ(sensor.imageBuffer, expected) << fourthByteReadable;
    }
}

#include "FrameJson.h"

#include <cmath>
#include <limits>

TEST(FrameJsonForm, WritesOneSortedLineWithNullForNonFiniteReals) {
    Json::Value root(Json::objectValue);
    tov::resizeJsonArray(root["users"], 0);
    root["timestamp"] = tov::jsonReal(812.0);
    tov::resizeJsonArray(root["hands"], 0);
    root["frameId"] = Json::Int(57);
    tov::setJsonPoint(root["p"], static_cast<float>(0.1), std::nan(""), -std::numeric_limits<double>::infinity());
    root["q"] = tov::jsonReal(std::numeric_limits<double>::infinity());
    FrameJsonWriter writer;
    EXPECT_EQ(writer.write(root),
              "{\"frameId\":57,\"hands\":[],\"p\":[0.10000000149011612,null,null],\"q\":null,"
              "\"timestamp\":812.0,\"users\":[]}\n");
}
