// A register script through the transport front to aravis's fake camera in the test network, read back
// with aravis's own arv-tool.
#include <algorithm>
#include <cctype>

#include "bench_fixture.h"
#include "front_fixture.h"
#include "platform/process.h"
#include "servicebench/device_maintenance_dlg.h"

namespace {

using namespace sbtest;

TEST(ScriptCamera, AWrittenRegisterReadsBackInAravis) {
    Scratch scratch;
    FrontDevice front;
    if (!front.open()) GTEST_SKIP() << "not inside the test network";
    ASSERT_NE(front.device(), nullptr);
    const std::string script = scratch.writeText("init.isc", "# fake camera\n000001F0 12345678\n");
    servicebench::GenTLPort production(front.device());
    RecordingPort port(production);
    Codes::take();
    servicebench::updateDevice(3, port, script, &Codes::callback);
    EXPECT_EQ(Codes::take(), (std::vector<int>{100}));
    // One register write and nothing else: a script never enters the maintenance access mode.
    EXPECT_EQ(port.writes(), (std::vector<PortWrite>{{0x1F0, 4}}));
    front.closeDevice();
    auto out = platform::runProcess({"arv-tool-0.8", "-a", testnetEnv("QUILLON_TESTNET_PEER_IP"), "control",
                                     "R[0x1f0]"},
                                    std::chrono::seconds(30));
    ASSERT_TRUE(out);
    std::string text = out->output;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(text.find("0x12345678"), std::string::npos) << out->output;
}

}  // namespace
