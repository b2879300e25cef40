// The device-status callback runs on the runtime's own thread while the main
// thread keeps asking for the shared sensor; built under ThreadSanitizer too.
#include <atomic>
#include <thread>

#include "KinectFixture.h"

namespace {

class KinectStatus : public KinectTest {};

}  // namespace

TEST_F(KinectStatus, FailureStatusChangesNothing) {
    boost::shared_ptr<SensorKinectSDK> current = sharedKinectSensor();
    standIn->clearCallLog();
    standIn->raiseStatus(static_cast<int32_t>(0x80070001u), L"unplugged");
    standIn->waitForStatusEvents();
    EXPECT_EQ(loadKinectInstance(), current);
    EXPECT_EQ(calls(), std::vector<std::string>{"StatusEvent(status=0x80070001, instance=unplugged)"});
}

TEST_F(KinectStatus, ReadyStatusReplacesTheSharedSensorFromTheRuntimeThread) {
    boost::shared_ptr<SensorKinectSDK> before = sharedKinectSensor();
    ASSERT_TRUE(before->IsConnected());
    before.reset();
    const int events = 8;
    for (int i = 0; i < events; ++i) standIn->raiseStatus(0, L"plugged in");
    // Meanwhile the main thread reads and copies the holder.
    int answered = 0;
    for (int i = 0; i < 200; ++i) {
        boost::shared_ptr<SensorKinectSDK> sensor = sharedKinectSensor();
        answered += sensor && sensor->IsConnected();
    }
    standIn->waitForStatusEvents();
    EXPECT_EQ(answered, 200);

    int byName = 0;
    for (const std::string& call : calls()) byName += call == "CreateSensorByName(plugged in)";
    EXPECT_EQ(byName, events);
    boost::shared_ptr<SensorKinectSDK> after = loadKinectInstance();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->IsConnected());
    // Every replaced sensor was torn down; only the holder's is left.
    EXPECT_EQ(standIn->liveSensors(), 1);
}

TEST_F(KinectStatus, ReadyStatusReplacesEvenWhenTheNewSensorDoesNotConnect) {
    boost::shared_ptr<SensorKinectSDK> before = sharedKinectSensor();
    ASSERT_TRUE(before->IsConnected());
    standIn->failOperation("Initialize", kinect::kFailed, 0);
    standIn->raiseStatus(0, L"broken");
    standIn->waitForStatusEvents();
    boost::shared_ptr<SensorKinectSDK> after = loadKinectInstance();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_FALSE(after->IsConnected());
}
