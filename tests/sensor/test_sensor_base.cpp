#include <gtest/gtest.h>

#include <algorithm>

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

std::string encodeWhole(const std::string& bytes) {
    std::string text(bytes.size() / 3 * 4, '?');
    for (size_t i = 0; i + 3 <= bytes.size(); i += 3)
        encodeBase64Triple(text, static_cast<int>(i / 3 * 4), bytes[i], bytes[i + 1], bytes[i + 2]);
    return text;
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

TEST(SensorBase, SixteenBitSamplesStreamLowByteFirstAcrossTriples) {
    // Three samples of 1000 mm: E8 03 E8 | 03 E8 03.
    std::string text(8, '?');
    SixteenBitMapEncoder encoder(text);
    for (int i = 0; i < 3; ++i) encoder.push(1000);
    EXPECT_EQ(text, "6APoA+gD");
    EXPECT_EQ(encoder.written(), 8);
    EXPECT_EQ(text, encodeWhole(std::string("\xE8\x03\xE8\x03\xE8\x03", 6)));
}

TEST(SensorBase, WholeSixteenBitMapFillsItsBufferExactly) {
    BareSensor sensor;
    SixteenBitMapEncoder encoder(sensor.depthBuffer);
    for (int i = 0; i < tov::kMapSamples; ++i) encoder.push(static_cast<uint16_t>(i * 7));
    EXPECT_EQ(encoder.written(), 51200);
    EXPECT_EQ(sensor.depthBuffer.size(), 51200u);
    EXPECT_EQ(sensor.depthBuffer.find('\0'), std::string::npos);
    EXPECT_EQ(sensor.depthBuffer.find('='), std::string::npos);
}

TEST(SensorBase, ColourSampleLandsAtItsGridPosition) {
    BareSensor sensor;
    encodeColourSample(sensor.imageBuffer, 119, 159, 'f', 'o', 'o');
    EXPECT_EQ(sensor.imageBuffer.substr(76796), "Zm9v");
    encodeColourSample(sensor.imageBuffer, 1, 2, 'b', 'a', 'r');
    EXPECT_EQ(sensor.imageBuffer.substr(640 + 8, 4), "YmFy");
}

#include "FrameJson.h"

#include <cmath>
#include <limits>

TEST(FrameJsonForm, WritesOneSortedLineWithNullForNonFiniteReals) {
    Json::Value root(Json::objectValue);
    root["users"] = tov::jsonArray();
    root["timestamp"] = tov::jsonReal(812.0);
    root["hands"] = tov::jsonArray();
    root["frameId"] = Json::Int(57);
    root["p"] = tov::jsonPoint(static_cast<float>(0.1), std::nan(""), -std::numeric_limits<double>::infinity());
    root["q"] = tov::jsonReal(std::numeric_limits<double>::infinity());
    FrameJsonWriter writer;
    EXPECT_EQ(writer.write(root),
              "{\"frameId\":57,\"hands\":[],\"p\":[0.10000000149011612,null,null],\"q\":null,"
              "\"timestamp\":812.0,\"users\":[]}\n");
}
