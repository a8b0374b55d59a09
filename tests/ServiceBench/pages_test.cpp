// The pages and the dialog without a display: register scripts, UpdateDevice's windowless runs, the
// description page's refusals, the tabs and busy flags.
#include <thread>

#include "bench_fixture.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {

using namespace sbtest;
using namespace servicebench;
namespace mr = gevemu::maintregs;
using Kind = MaintenancePage::Kind;

class Pages : public ::testing::Test, protected DirectCamera {
protected:
    // Runs updateDevice on the fixture's port and returns only this run's codes. It uses the
    // fixture's pretended clock unless another clock is given, and leaves wait unset by default.
    std::vector<int> update(int kind, const std::string &path, std::optional<std::chrono::milliseconds> wait = {},
                            MaintenanceClock *clock = nullptr) {
        Codes::take();
        UpdateOptions o;
        o.clock = clock ? clock : &clock_;
        o.wait = wait;
        updateDevice(kind, port_, path, &Codes::callback, o);
        return Codes::take();
    }
    // Reads a register's 4 bytes from the emulator as a big-endian word. A failed read yields
    // 0xDEADBEEF, which no expected value here equals, so it shows up as a mismatch.
    uint32_t word(uint32_t address) {
        auto got = camera_.emulator().readMemory(address, 4);
        return got ? gev_load(*got) : 0xDEADBEEF;
    }
    static uint32_t gev_load(const std::vector<uint8_t> &b) {
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }

    Scratch scratch_;
};

// Codes count command lines as 100 * i / n, truncated: four lines give 25, 50, 75, 100, and three
// give 33, 66, 100. A syntax error gives -6 then 0 and no write, even for valid lines before it,
// so the whole script is checked before the first write.
TEST_F(Pages, RegisterScripts) {
    const uint32_t w = mr::kDataWindow;
    struct Case {
        const char *name;
        std::string script;
        std::vector<int> codes;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // register and value afterwards
        size_t writes;
        // This is the 1-based position, among this case's writes, of the write the port fails; 0
        // fails none.
        size_t failWrite = 0;
    } cases[] = {
        {"four commands", "10200000 11111111\n10200004 22222222\n10200008 33333333\n1020000C 44444444\n",
         {25, 50, 75, 100}, {{w, 0x11111111}, {w + 12, 0x44444444}}, 4},
        {"three commands: no second 100", "10200000 1\n10200004 2\n10200008 3\n", {33, 66, 100},
         {{w + 8, 3}}, 3},
        {"comments and empty lines only", "# a comment\n\n#10200000 5\n\r\n", {}, {}, 0},
        {"several words in one write, CR and CRLF ends", "10200010 AABBCCDD 00000001\r10200018 7\r\n",
         {50, 100}, {{w + 0x10, 0xAABBCCDD}, {w + 0x14, 1}, {w + 0x18, 7}}, 2},
        {"leading blanks make a command", "   10200020   0000abcd\n", {100}, {{w + 0x20, 0xABCD}}, 1},
        {"an address without words writes nothing", "10200024\n10200028 9\n", {50, 100}, {{w + 0x28, 9}}, 1},
        {"a blank before # is a syntax error", "10200030 1\n #10200034 2\n", {-6, 0}, {{w + 0x30, 0}}, 0},
        {"nine digits are refused, not cut", "10200040 123456789\n", {-6, 0}, {{w + 0x40, 0}}, 0},
        {"a stray character", "10200044 12G4\n", {-6, 0}, {{w + 0x44, 0}}, 0},
        {"a line of blanks", "10200048 1\n   \n", {-6, 0}, {{w + 0x48, 0}}, 0},
        {"a failed write stops the script", "10200050 1\n10200054 2\n10200058 3\n", {33, -4, 0},
         {{w + 0x50, 1}, {w + 0x54, 0}, {w + 0x58, 0}}, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = port_.writes().size();
        // failWrite takes an absolute count, so the writes already made are added to it.
        port_.failWrite(c.failWrite ? before + c.failWrite : 0);
        EXPECT_EQ(update(3, scratch_.writeText("s.isc", c.script)), c.codes);
        // An address-only line still counts toward the codes (50, 100) but makes no write. Several
        // words on one line go to registers 4 bytes apart, in a single write.
        EXPECT_EQ(port_.writes().size() - before, c.writes);
        for (auto [address, value] : c.words) EXPECT_EQ(word(address), value) << std::hex << address;
    }
    port_.failWrite(0);
    // A missing script file gives -1 then 0.
    EXPECT_EQ(update(3, scratch_.file("none.isc").string()), (std::vector<int>{-1, 0}));
    // A script writes raw registers: the access mode is never entered.
    EXPECT_FALSE(camera_.accessRegisterTouched());
}

TEST_F(Pages, UpdateDeviceStartsNothingWithoutAKnownKindOrAPath) {
    const std::string file = scratch_.writeText("s.isc", "10200000 1\n");
    struct Case {
        int kind;
        std::string path;
    } cases[] = {{4, file}, {-1, file}, {0, ""}, {2, ""}, {3, ""}, {2, scratch_.file("no.xml").string()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_TRUE(update(c.kind, c.path).empty());
    }
    EXPECT_TRUE(port_.writes().empty());
}

TEST_F(Pages, UpdateDeviceRunsOneAtATime) {
    const std::string file = scratch_.writeText("s.isc", "10200000 1\n");
    // The held port stops the first run inside its write. waitHeld returns only once the run is
    // there, so the second call is sure to overlap it.
    port_.hold(true);
    std::thread first([&] { updateDevice(3, port_, file, &Codes::callback, {&clock_, {}}); });
    ASSERT_TRUE(port_.waitHeld());
    // The second call returns at once and reports nothing.
    Codes::take();
    updateDevice(3, port_, file, &Codes::callback, {&clock_, {}});
    EXPECT_TRUE(Codes::take().empty());
    port_.hold(false);
    first.join();
    // Once released, the first run finishes its one-line script with the single code 100, and the
    // second run has added nothing.
    EXPECT_EQ(Codes::take(), (std::vector<int>{100}));
}

TEST_F(Pages, AWorkerThatOutlastsTheWaitIsStoppedAndLeavesTheAccessMode) {
    // The camera never stops being busy, so the worker is still polling when the 300 ms wait ends.
    // The run then ends with 0, without the -5 that a finished busy poll reports, and the access
    // mode is left.
    camera_.stayBusy(true);
    const std::string file = scratch_.write("fw.bin", randomBytes(600));
    // The real clock: the worker sits in its busy poll when the wait ends.
    const auto codes = update(0, file, std::chrono::milliseconds(300), &SteadyMaintenanceClock::instance());
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -5), 0);
    EXPECT_FALSE(camera_.accessModeOn());
    // updateWait gives each kind's default wait: 480 s for kind 0, and more than twice
    // kBusyPollLimit for kind 2.
    EXPECT_EQ(updateWait(0), std::chrono::seconds(480));
    EXPECT_GT(updateWait(2), 2 * kBusyPollLimit);
}

TEST_F(Pages, DescriptionFilesRefusedBeforeTheAccessMode) {
    const std::string good = descriptionXml(1000);
    struct Case {
        const char *name;
        std::string file;
        std::string content;
        std::vector<int> codes;
    } cases[] = {
        {"no description file", "notes.xml", "<html><body>not a camera</body></html>", {-1, 0}},
        {"not even XML", "cam.zip", "PK\x03\x04 broken", {-1, 0}},
        {"a ';' in the name", "c;am.xml", good, {-1, 0}},
        {"a non-ASCII name", "kamera\xc3\xa4.xml", good, {-1, 0}},
        {"a blank in the name", "my cam.xml", good, {-1, 0}},
    };
    // Each case is refused before the camera is touched: codes -1 and 0, no access-register write,
    // and no log entry. The refused files are one that is no description, one that is not XML, and
    // names with a ';', a non-ASCII byte or a blank.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update(2, scratch_.writeText(c.file, c.content)), c.codes);
        EXPECT_FALSE(camera_.accessRegisterTouched());
        EXPECT_TRUE(camera_.log().empty());
    }
    // The same file under a plain name goes out.
    const auto codes = update(2, scratch_.writeText("cam.xml", good));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 100);
    // The location uses the same form as in the network test: the name, the address and 3EA for
    // 1002 bytes.
    EXPECT_EQ(camera_.locationText(), "Local:cam.xml;1FE00000;3EA");
}

/// The dialog's logic, as its view drives it.
class Dialog : public Pages {
protected:
    // Builds the dialog on the fixture's port and clock and runs OnInitDialog before any page or
    // tab is used. fullTabs 0 gives the XML page alone; 1 gives all seven pages.
    std::unique_ptr<CDeviceMaintenanceDlg> make(int fullTabs) {
        MaintenanceSetup s;
        s.port = &port_;
        s.clock = &clock_;
        s.fullTabs = fullTabs;
        auto d = std::make_unique<CDeviceMaintenanceDlg>(s);
        d->OnInitDialog();
        return d;
    }
    // True if any message the dialog has shown has exactly this text.
    static bool shown(const CDeviceMaintenanceDlg &d, const std::string &text) {
        for (const auto &m : d.Messages())
            if (m.text == text) return true;
        return false;
    }
};

// With the single XML tab, the current tab is 0, and selecting index 0 keeps it at 0. With all
// seven, the current tab starts at 1 on MCU, and selecting index 6 (Script) reports 7; in that
// layout CurrentTab is one above the Tabs() index.
TEST_F(Dialog, Tabs) {
    auto only = make(0);
    EXPECT_EQ(only->Tabs(), (std::vector<std::string>{"XML"}));
    EXPECT_EQ(only->CurrentTab(), 0);
    ASSERT_NE(only->ShownPage(), nullptr);
    EXPECT_EQ(only->ShownPage()->kind(), Kind::Xml);
    EXPECT_TRUE(only->OnTabSelected(0));
    EXPECT_EQ(only->CurrentTab(), 0);

    auto all = make(1);
    EXPECT_EQ(all->Tabs(), (std::vector<std::string>{"MCU", "FPGA", "Defect", "FFC", "LUT", "XML", "Script"}));
    EXPECT_EQ(all->CurrentTab(), 1);
    EXPECT_EQ(all->ShownPage()->kind(), Kind::Mcu);
    EXPECT_TRUE(all->OnTabSelected(6));
    EXPECT_EQ(all->ShownPage()->kind(), Kind::Script);
    EXPECT_EQ(all->CurrentTab(), 7);
}

TEST_F(Dialog, ATransferKeepsTabsAndOtherPagesStill) {
    auto d = make(1);
    MaintenancePage &script = d->Page(Kind::Script);
    script.OnBrowseChosen(scratch_.writeText("s.isc", "10200000 1\n10200004 2\n"));
    // 0x17 is 23: the 22 characters of the two lines, plus one.
    EXPECT_EQ(script.ControlText(9003), "17");  // the length and one, in hex
    ASSERT_TRUE(d->OnTabSelected(6));
    // The held port keeps the script's transfer running while the other actions are tried.
    port_.hold(true);
    script.OnStart();
    ASSERT_TRUE(port_.waitHeld());
    // While the transfer runs, the page disables control 9001. A tab change is refused with a
    // message and the tab stays at 7, and the FPGA and XML pages each refuse to start with their
    // own message.
    EXPECT_TRUE(d->DownloadBusy());
    EXPECT_FALSE(script.ControlEnabled(9001));
    EXPECT_FALSE(d->OnTabSelected(1));
    EXPECT_EQ(d->CurrentTab(), 7);
    EXPECT_TRUE(shown(*d, "Cannot change Tab Control"));
    d->Page(Kind::Fpga).OnStart();
    EXPECT_TRUE(shown(*d, "Cannot download FPGA"));
    d->Page(Kind::Xml).OnStart();
    EXPECT_TRUE(shown(*d, "Cannot download xml"));
    port_.hold(false);
    // After the release the run ends within 10 s. The busy flag clears, 9001 is enabled again, the
    // completion message appears, control 1147 reads "0 Command", and tab changes work again.
    ASSERT_TRUE(script.WaitFor(std::chrono::seconds(10)));
    EXPECT_FALSE(d->DownloadBusy());
    EXPECT_TRUE(script.ControlEnabled(9001));
    EXPECT_TRUE(shown(*d, "Download Complete"));
    EXPECT_EQ(script.ControlText(1147), "0 Command");
    EXPECT_TRUE(d->OnTabSelected(1));
}

TEST_F(Dialog, FirmwareAndDescriptionPagesFromTheirButtons) {
    auto d = make(1);
    MaintenancePage &fpga = d->Page(Kind::Fpga);
    // Starting without a chosen file only shows a message.
    fpga.OnStart();
    EXPECT_TRUE(shown(*d, "Please select a file!"));
    fpga.OnBrowseChosen(scratch_.write("f.fpga", randomBytes(1000)));
    // The 1000-byte file's length is shown in hex as 3E8.
    EXPECT_EQ(fpga.ControlText(1119), "3E8");
    fpga.OnStart();
    ASSERT_TRUE(fpga.WaitFor(std::chrono::seconds(20)));
    EXPECT_TRUE(shown(*d, "Download Complete"));
    // After a finished download the progress is back at 0, and its text reads "0 %".
    EXPECT_EQ(fpga.Progress(), 0);
    EXPECT_EQ(fpga.ControlText(1143), "0 %");

    MaintenancePage &xml = d->Page(Kind::Xml);
    xml.OnBrowseChosen(scratch_.writeText("cam.xml", descriptionXml(1000)));
    // The XML length reads 3EA, which is 1002 rather than the 1000 bytes on disk; the served file
    // checked below has that size.
    EXPECT_EQ(xml.ControlText(1110), "3EA");
    xml.OnStart();
    // The location text is already in control 1135 when OnStart returns, before the worker
    // finishes.
    EXPECT_EQ(xml.ControlText(1135), "Local:cam.xml;1FE00000;3EA");
    ASSERT_TRUE(xml.WaitFor(std::chrono::seconds(20)));
    EXPECT_EQ(camera_.descriptionFile()->size(), 1002u);

    // With the access mode refused, the MCU run ends with the access-mode message.
    camera_.refuseAccessMode(true);
    MaintenancePage &mcu = d->Page(Kind::Mcu);
    mcu.OnBrowseChosen(scratch_.write("m.mcu", randomBytes(10)));
    mcu.OnStart();
    ASSERT_TRUE(mcu.WaitFor(std::chrono::seconds(20)));
    EXPECT_TRUE(shown(*d, "Cannot change access mode!"));
}

}  // namespace
