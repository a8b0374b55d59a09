// Maintenance transfers through the transport front and the GigE Vision module to the emulator's maintenance
// personality in the test network; the new description file read back by aravis's arv-tool.
#include <zlib.h>

#include <minizip/zip.h>

#include "bench_fixture.h"
#include "front_fixture.h"
#include "platform/process.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {

using namespace sbtest;
using namespace servicebench;
namespace mr = gevemu::maintregs;
using Entry = gevemu::MaintenanceLogEntry;

/// A zip archive of one deflated item, padded with an archive comment to exactly `size` bytes.
std::vector<uint8_t> zipOf(const std::string &itemName, const std::string &content, size_t size,
                           const std::filesystem::path &scratch) {
    // Writes the archive to the scratch path and reads the whole file back. APPEND_STATUS_CREATE
    // starts a new archive on each call, so the second build replaces the first. An empty comment
    // is passed as null, so the unpadded archive carries no comment at all.
    auto build = [&](const std::string &comment) {
        zipFile z = zipOpen(scratch.c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info{};
        zipOpenNewFileInZip(z, itemName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(z, content.data(), unsigned(content.size()));
        zipCloseFileInZip(z);
        zipClose(z, comment.empty() ? nullptr : comment.c_str());
        std::ifstream in(scratch, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The first build only measures the archive without a comment, and the padding is the
    // difference: if the bare archive were 300 bytes and size 1000, the comment would hold 700 'p'
    // characters. If the bare archive is already at least size, it is returned unpadded.
    const size_t bare = build("").size();
    return size > bare ? build(std::string(size - bare, 'p')) : build("");
}

class Network : public ::testing::Test {
protected:
    // The test is skipped unless the test network's namespace variable is set. Otherwise the
    // emulated camera starts with serial MAINT001 and expects kAccessWord, and the transport front
    // opens onto it; all three steps must succeed before a test body runs.
    void SetUp() override {
        gevemu::Options o;
        o.interfaceName = testnetEnv("QUILLON_TESTNET_PEER_IF");
        o.networkNamespace = testnetEnv("QUILLON_TESTNET_PEER_NS");
        if (o.networkNamespace.empty()) GTEST_SKIP() << "not inside the test network";
        o.serial = "MAINT001";
        gevemu::MaintenanceOptions m;
        m.accessWord = kAccessWord;
        camera_ = std::make_unique<gevemu::MaintenancePersonality>(o, m);
        ASSERT_TRUE(camera_->emulator().start());
        ASSERT_TRUE(front_.open());
        ASSERT_NE(front_.device(), nullptr);
    }
    /// The camera's log without the access-mode traffic, which the port records do not show.
    std::vector<Entry> cameraLog() const { return camera_->log(); }
    // Gives the size of bytes after CompressBuffer, which is the length the command words below
    // must carry. The output buffer has 1024 bytes of room beyond the input.
    static uint32_t compressedSize(const std::vector<uint8_t> &bytes) {
        std::vector<uint8_t> out(bytes.size() + 1024);
        uint32_t size = 0;
        EXPECT_TRUE(CompressBuffer(bytes.data(), uint32_t(bytes.size()), out.data(), &size));
        return size;
    }

    Scratch scratch_;
    std::unique_ptr<gevemu::MaintenancePersonality> camera_;
    FrontDevice front_;
};

TEST_F(Network, FirmwareDownloads) {
    // 1000 random bytes with seed 11 compress to more than 512 bytes (asserted), so the payload
    // goes out as one full 512-byte chunk and a remainder r = k - 512.
    const auto firmware = randomBytes(1000, 11);
    const std::string path = scratch_.write("fw.bin", firmware);
    const uint32_t k = compressedSize(firmware);
    ASSERT_GT(k, 512u);
    const uint32_t r = k - 512;
    struct Case {
        const char *name;
        int kind;
        uint8_t opcode;
        bool throughExport;
    } cases[] = {{"FPGA", 0, kOpcodeFpga, false}, {"MCU", 1, kOpcodeMcu, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        camera_->clearLog();
        Codes::take();
        // Each case gets fresh ports, so windowWrites holds only that case's writes.
        GenTLPort production(front_.device());
        RecordingPort port(production);
        if (c.throughExport) UpdateDevice(c.kind, front_.device(), path.c_str(), &Codes::callback);
        else updateDevice(c.kind, port, path, &Codes::callback);
        const auto codes = Codes::take();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 100);
        // Every code before the final 100 is at most 90 and none is lower than the one before it.
        for (size_t i = 0; i + 1 < codes.size(); ++i) {
            EXPECT_LE(codes[i], 90);
            if (i) {
                EXPECT_GE(codes[i], codes[i - 1]);
            }
        }
        // A full chunk is passed as 517 bytes. The remainder is passed as r rounded down to a
        // multiple of four, plus five: r = 30 gives 28 + 5 = 33.
        if (!c.throughExport) {
            // What the pages pass to GCWritePort ...
            EXPECT_EQ(port.windowWrites(),
                      (std::vector<PortWrite>{{kMaintenanceDataWindow, 517},
                                              {kMaintenanceDataWindow + 512, ((r >> 2) * 4) + 5}}));
        }
        // ... and what reaches the camera, padded to whole words.
        const std::vector<Entry> expected{{Entry::Kind::Write, mr::kDataWindow, 520, 0},
                                          {Entry::Kind::Write, mr::kDataWindow + 512, ((r >> 2) * 4) + 8, 0},
                                          {Entry::Kind::Command, mr::kCommand, 4, commandWord(c.opcode, k)}};
        // Each passed size arrives rounded up to whole words, so 517 becomes 520 and 33 becomes
        // 36, which is (r >> 2) * 4 + 8. One command write follows, built from the opcode and the
        // compressed size k.
        EXPECT_EQ(cameraLog(), expected);
        // The camera's stored image for the opcode must equal the uncompressed firmware, and the
        // access mode must be off again.
        auto stored = camera_->download(c.opcode);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, firmware);
        EXPECT_FALSE(camera_->accessModeOn());
    }
}

TEST_F(Network, ChunksOnTheWire) {
    struct Case {
        size_t bytes;
        std::vector<PortWrite> passed;  // the sizes given to GCWritePort
        std::vector<uint32_t> arrived;  // what reached the camera, in whole words
    } cases[] = {
        {512, {{kMaintenanceDataWindow, 517}}, {520}},
        {1024, {{kMaintenanceDataWindow, 517}, {kMaintenanceDataWindow + 512, 517}}, {520, 520}},
        {1, {{kMaintenanceDataWindow, 5}}, {8}},
    };
    // One production port serves all cases. Each case wraps it in a new RecordingPort, so
    // windowWrites shows only that case's writes.
    GenTLPort production(front_.device());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        RecordingPort port(production);
        camera_->clearLog();
        // The byte count doubles as the seed, so each case sends different bytes.
        const auto payload = randomBytes(c.bytes, uint32_t(c.bytes));
        // writeDataWindow is called alone, with no access mode and no command, so the camera's log
        // holds only the data-window writes, compared here by size in order.
        ASSERT_TRUE(MaintenanceProtocol(port, SteadyMaintenanceClock::instance()).writeDataWindow(payload, nullptr));
        EXPECT_EQ(port.windowWrites(), c.passed);
        std::vector<uint32_t> arrived;
        for (const Entry &e : cameraLog()) arrived.push_back(e.size);
        EXPECT_EQ(arrived, c.arrived);
        // The window's first c.bytes must equal the payload exactly, whatever the sizes on the
        // wire.
        auto back = camera_->emulator().readMemory(mr::kDataWindow, c.bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, payload);
    }
}

TEST_F(Network, AFileThatCannotBeOpenedTouchesNothing) {
    Codes::take();
    // The path names a file that was never written.
    UpdateDevice(0, front_.device(), scratch_.file("absent.bin").c_str(), &Codes::callback);
    EXPECT_EQ(Codes::take(), (std::vector<int>{-1, 0}));
    EXPECT_TRUE(cameraLog().empty());
    EXPECT_FALSE(camera_->accessRegisterTouched());
}

TEST_F(Network, DescriptionFileServedToAravis) {
    // Both cases are 1000 bytes on disk: the plain XML as it is, and the zipped file, which zipOf
    // pads to 1000 bytes around a 3000-character description.
    const std::string xml = descriptionXml(1000);
    struct Case {
        const char *name;
        std::string file;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"plain", "cam.xml", std::vector<uint8_t>(xml.begin(), xml.end())},
        {"zipped", "cam.zip", zipOf("cam.xml", descriptionXml(3000), 1000, scratch_.file("build.zip"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.size(), 1000u);
        const std::string path = scratch_.write(c.file, c.bytes);
        // The location text holds the file name, a fixed address and the sent length in hex: 3EA
        // is 1002, the 1000 bytes plus the two zero bytes checked below.
        const std::string location = "Local:" + c.file + ";1FE00000;3EA";
        // The text is sent with its terminating zero. Its compressed size k is the size of the
        // first window write and is carried by the 0x88 command.
        std::vector<uint8_t> text(location.begin(), location.end());
        text.push_back(0);
        const uint32_t k = compressedSize(text);
        camera_->clearLog();
        Codes::take();
        GenTLPort production(front_.device());
        RecordingPort port(production);
        updateDevice(2, port, path, &Codes::callback);
        const auto codes = Codes::take();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 100);
        // Three window writes. The compressed location goes in one write of exactly k bytes. The
        // 1002 file bytes follow as 517 and then exactly 490 (1002 - 512), not rounded down and
        // padded like a firmware remainder.
        EXPECT_EQ(port.windowWrites(),
                  (std::vector<PortWrite>{{kMaintenanceDataWindow, k},
                                          {kMaintenanceDataWindow, 517},
                                          {kMaintenanceDataWindow + 512, 490}}));
        // The location command comes before any byte of the file.
        const auto log = cameraLog();
        // Five log entries: the location write, its command, the two file chunks, and the final
        // 0x07 command with length 1002.
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[1], (Entry{Entry::Kind::Command, mr::kCommand, 4, commandWord(0x88, k)}));
        EXPECT_EQ(log[2].address, mr::kDataWindow);
        EXPECT_EQ(log[4], (Entry{Entry::Kind::Command, mr::kCommand, 4, commandWord(0x07, 1002)}));
        EXPECT_EQ(camera_->locationText(), location);
        auto served = camera_->descriptionFile();
        ASSERT_TRUE(served);
        ASSERT_EQ(served->size(), 1002u);
        // The served file starts with the bytes on disk and ends with two zero bytes, which bring
        // it to 1002.
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), served->begin()));
        EXPECT_EQ((*served)[1000], 0);
        EXPECT_EQ((*served)[1001], 0);
    }
    // aravis follows the first URL register to the new (zipped) file and unzips it.
    front_.closeDevice();
    // After both cases the camera serves the zipped description, so aravis's genicam dump must
    // contain the 3000-character XML from its RegisterDescription element on. The front's device
    // is closed before the tool runs, and the tool gets 30 s.
    auto out = platform::runProcess({"arv-tool-0.8", "-a", testnetEnv("QUILLON_TESTNET_PEER_IP"), "genicam"},
                                    std::chrono::seconds(30));
    ASSERT_TRUE(out);
    const std::string sent = descriptionXml(3000);
    EXPECT_NE(out->output.find(sent.substr(sent.find("<RegisterDescription"))), std::string::npos) << out->output;
}

TEST_F(Network, TheAccessWordIsInNoLogLine) {
    testing::internal::CaptureStderr();
    Codes::take();
    // A 700-byte MCU file goes through the exported entry point, which enters and leaves the
    // access mode.
    UpdateDevice(1, front_.device(), scratch_.write("m.srec", randomBytes(700)).c_str(), &Codes::callback);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(Codes::take().back(), 100);
    // The run logged at the trace level (this test's environment), so the search means something.
    EXPECT_NE(err.find("WRITEMEM"), std::string::npos);
    std::string logs = err;
    // Every regular file under the scratch state directory is appended to the captured stderr, so
    // log files written there are searched as well.
    for (const auto &f : std::filesystem::recursive_directory_iterator(scratch_.state())) {
        if (!f.is_regular_file()) continue;
        std::ifstream in(f.path(), std::ios::binary);
        logs.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The word is searched as 8-digit hex in upper and lower case, in decimal, and byte-swapped in
    // both hex cases. 16 bytes hold the longest form: ten decimal digits plus the terminating
    // zero.
    char forms[5][16];
    std::snprintf(forms[0], 16, "%08X", kAccessWord);
    std::snprintf(forms[1], 16, "%08x", kAccessWord);
    std::snprintf(forms[2], 16, "%u", kAccessWord);
    std::snprintf(forms[3], 16, "%08X", __builtin_bswap32(kAccessWord));
    std::snprintf(forms[4], 16, "%08x", __builtin_bswap32(kAccessWord));
    for (const char *form : forms) EXPECT_EQ(logs.find(form), std::string::npos) << form;
}

}  // namespace
