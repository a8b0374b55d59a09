// A register script through the transport front to aravis's fake camera in the test network, read back
// with aravis's own arv-tool.
#include <algorithm>
#include <cctype>

#include "bench_fixture.h"
#include "front_fixture.h"
#include "platform/process.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/lut_page.h"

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

TEST(ScriptCamera, TheLutPageOffersOnlyLuminanceOnAFakeCamera) {
    Scratch scratch;
    FrontDevice front;
    if (!front.open()) GTEST_SKIP() << "not inside the test network";
    ASSERT_NE(front.device(), nullptr);
    servicebench::GenTLPort production(front.device());
    RecordingPort port(production);
    char model[33] = {};
    size_t size = 32;
    ASSERT_EQ(production.read(CLutDlg::kModelNameAddress, model, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(model).rfind("Fake", 0), 0u) << model;

    MaintenanceSetup setup;
    setup.port = &port;
    CDeviceMaintenanceDlg dialog(setup);
    dialog.OnInitDialog();
    auto &lut = static_cast<CLutDlg &>(dialog.Page(MaintenancePage::Kind::Lut));
    lut.CheckModel();
    EXPECT_EQ(lut.ControlItems(CLutDlg::kTypeCombo), (std::vector<std::string>{"Luminance"}));
    EXPECT_EQ(lut.type(), servicebench::LutType::Luminance);
    // Reading the model name is all: no write, so no maintenance access.
    EXPECT_TRUE(port.writes().empty());
}

}  // namespace
