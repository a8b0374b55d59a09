// A hundred frames from aravis's fake camera through the transport front's exports.
#include "front_stream_fixture.h"

namespace {

// The fake camera's own registers (big-endian, as its description file maps them).
constexpr uint64_t kAcquisitionCommand = 0x124;  // 1 starts, 0 stops
constexpr uint64_t kFramePeriodUs = 0x138;
constexpr size_t kFrameBytes = 512 * 512;

TEST_F(FrontStream, HundredFramesFromTheFakeCameraCompleteAndTheDeliveredCounterMatches) {
    openStream(8, kFrameBytes);
    writeRegister(kFramePeriodUs, 5000, true);
    ASSERT_EQ(DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_SUCCESS);
    writeRegister(kAcquisitionCommand, 1, true);
    int complete = 0;
    for (int i = 0; i < 100; ++i) {
        BUFFER_HANDLE h = next();
        ASSERT_NE(h, nullptr) << "frame " << i;
        complete += bufferInfo(h, BUFFER_INFO_STATUS) == BUFFER_STATUS_COMPLETE;
        EXPECT_EQ(bufferInfo(h, BUFFER_INFO_WIDTH), 512u);
        EXPECT_EQ(bufferInfo(h, BUFFER_INFO_HEIGHT), 512u);
        ASSERT_EQ(DSQueueBuffer(stream_, h), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(complete, 100);
    // Frames already on their way when the camera stops still come; each
    // one the stream handed out is one the receiver delivered.
    writeRegister(kAcquisitionCommand, 0, true);
    int taken = 100;
    for (;;) {
        NewBufferData data{};
        size_t size = sizeof data;
        if (EventGetData(event_, &data, &size, 500) != GC_ERR_SUCCESS) break;
        ++taken;
        ASSERT_EQ(DSQueueBuffer(stream_, reinterpret_cast<BUFFER_HANDLE>(data.bufferHandle)), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_DELIVERED), uint64_t(taken));
    EXPECT_EQ(streamInfo(1004), 0u) << "the camera does not offer PACKETRESEND";
    stopAsTheViewerDoes(kAcquisitionCommand, 0, true);
}

}  // namespace
