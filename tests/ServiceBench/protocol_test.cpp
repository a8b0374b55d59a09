// The maintenance protocol against the emulator's maintenance personality, reached directly (no network):
// access mode, busy poll, data-window chunks, compression, uploads and the firmware download's failures.
#include <functional>

#include "bench_fixture.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {

using namespace sbtest;
using namespace servicebench;
namespace mr = gevemu::maintregs;

class Protocol : public ::testing::Test, protected DirectCamera {
protected:
    // Each call builds a new MaintenanceProtocol over the same port and clock, so anything a test
    // depends on between calls lives in the camera and the port.
    MaintenanceProtocol protocol() { return MaintenanceProtocol(port_, clock_); }
    // Keeps only the Write entries of the camera's log.
    std::vector<gevemu::MaintenanceLogEntry> windowWrites() const {
        std::vector<gevemu::MaintenanceLogEntry> out;
        for (const auto &e : camera_.log())
            if (e.kind == gevemu::MaintenanceLogEntry::Kind::Write) out.push_back(e);
        return out;
    }

    Scratch scratch_;
};

TEST_F(Protocol, AccessModeTries) {
    struct Case {
        const char *name;
        bool startOn;
        std::function<void(gevemu::MaintenancePersonality &)> fault;
        int mode;
        int result;
        bool touched;  // the access register was written
        bool on;       // the mode afterwards
    } cases[] = {
        {"enter", false, nullptr, 1, 1, true, true},
        {"enter while on: no write", true, nullptr, 1, 1, false, true},
        {"leave", true, nullptr, 0, 1, true, false},
        {"leave while off: no write", false, nullptr, 0, 1, false, false},
        {"entry refused by the camera", false, [](auto &c) { c.refuseAccessMode(true); }, 1, 0, true, false},
        {"status not readable: three failed tries", false, [](auto &c) { c.failStatusReads(true); }, 1, 0, false,
         false},
        {"wrong access word", false, [](auto &c) { c.setAccessWord(kAccessWord + 1); }, 1, 0, true, false},
    };
    // Each case clears the faults, brings the mode to startOn and clears the log, so touched
    // reflects only the call under test. SetMaintenanceAccess returns 1 when the mode ends as
    // asked, without a write if it already was, and 0 otherwise.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        camera_.refuseAccessMode(false);
        camera_.failStatusReads(false);
        camera_.setAccessWord(kAccessWord);
        ASSERT_EQ(protocol().SetMaintenanceAccess(c.startOn ? 1 : 0), 1);
        camera_.clearLog();
        if (c.fault) c.fault(camera_);
        EXPECT_EQ(protocol().SetMaintenanceAccess(c.mode), c.result);
        EXPECT_EQ(camera_.accessRegisterTouched(), c.touched);
        // Status reads are enabled again before the mode is read, so the unreadable-status case
        // can be checked too.
        camera_.failStatusReads(false);
        EXPECT_EQ(camera_.accessModeOn(), c.on);
    }
}

TEST_F(Protocol, NoAccessWordSettingFailsNamingTheSetting) {
    // With this scratch in scope, the call fails, stderr names
    // shared::kMaintenanceAccessWordValue, and the access register is never written.
    Scratch bare(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(protocol().SetMaintenanceAccess(1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(shared::kMaintenanceAccessWordValue), std::string::npos) << err;
    EXPECT_FALSE(camera_.accessRegisterTouched());
}

TEST_F(Protocol, BusyPoll) {
    // Idle at the first read: no pause at all.
    EXPECT_EQ(protocol().TryCAMStatusReg(), 1);
    EXPECT_EQ(clock_.sleeps(), 0);
    // Busy for ever: the poll gives up at its first look after 360 s, not before.
    camera_.stayBusy(true);
    // The camera is made busy by entering the access mode and writing an FPGA command of length 0.
    // The poll then returns 0 after 721 pretended sleeps.
    ASSERT_EQ(protocol().SetMaintenanceAccess(1), 1);
    ASSERT_TRUE(protocol().writeWord(kMaintenanceCommandRegister, commandWord(kOpcodeFpga, 0)));
    EXPECT_EQ(protocol().TryCAMStatusReg(), 0);
    EXPECT_EQ(clock_.sleeps(), 721);
    // An unreadable status register ends the poll at once.
    camera_.failStatusReads(true);
    EXPECT_EQ(protocol().TryCAMStatusReg(), 0);
    EXPECT_EQ(clock_.sleeps(), 721);
}

// Payloads go out in chunks of at most 512 bytes. Each chunk is passed as its length rounded down
// to a multiple of four, plus five: 512 gives 517, 1 gives 5, 100 and 101 both give 105, and the
// 276-byte tail of 1300 gives 281. With exactLast, the last chunk goes at its exact length (490
// for 1002). Progress is bytes sent * 100 / total, truncated, for each chunk but the last, which
// reports 90: for 1300, 512 gives 39 and 1024 gives 78.
TEST_F(Protocol, DataWindowChunks) {
    struct Case {
        size_t bytes;
        bool exactLast;
        std::vector<PortWrite> writes;  // offsets from the window
        std::vector<int> progress;
    } cases[] = {
        {512, false, {{0, 517}}, {90}},
        {1024, false, {{0, 517}, {512, 517}}, {50, 90}},
        {1, false, {{0, 5}}, {90}},
        {100, false, {{0, 105}}, {90}},
        {101, false, {{0, 105}}, {90}},
        {1300, false, {{0, 517}, {512, 517}, {1024, 281}}, {39, 78, 90}},
        {1002, true, {{0, 517}, {512, 490}}, {51, 90}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto before = port_.writes().size();
        // The size doubles as the seed.
        const auto payload = randomBytes(c.bytes, uint32_t(c.bytes));
        std::vector<int> progress;
        ASSERT_TRUE(protocol().writeDataWindow(payload, [&](int p) { progress.push_back(p); }, c.exactLast));
        auto writes = port_.writes();
        writes.erase(writes.begin(), writes.begin() + long(before));
        // Addresses are made relative to the window, so the cases can list offsets.
        for (auto &w : writes) w.address -= kMaintenanceDataWindow;
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(progress, c.progress);
        auto back = camera_.emulator().readMemory(mr::kDataWindow, c.bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, payload);
    }
    // A failed chunk stops the payload there.
    port_.failWrite(port_.writes().size() + 2);
    const auto before = port_.writes().size();
    EXPECT_FALSE(protocol().writeDataWindow(randomBytes(2000), nullptr));
    EXPECT_EQ(port_.writes().size() - before, 2u);
}

// Round-trips 5000 'a' bytes through CompressBuffer and InflateBuffer; inflating must succeed only
// when there is room for the whole result.
TEST(Buffers, CompressAndInflate) {
    const auto text = std::vector<uint8_t>(5000, 'a');
    const auto noise = randomBytes(4 << 20);
    std::vector<uint8_t> packed(text.size() + 1024);
    uint32_t packedSize = 0;
    ASSERT_TRUE(CompressBuffer(text.data(), uint32_t(text.size()), packed.data(), &packedSize));
    packed.resize(packedSize);
    // Incompressible data of some MiB grows by more than the 1024 bytes of room.
    std::vector<uint8_t> big(noise.size() + 1024);
    uint32_t bigSize = 0;
    EXPECT_FALSE(CompressBuffer(noise.data(), uint32_t(noise.size()), big.data(), &bigSize));

    auto corrupt = packed;
    // One byte in the middle of the stream is flipped.
    corrupt[packed.size() / 2] ^= 0xFF;
    struct Case {
        const char *name;
        std::vector<uint8_t> input;
        uint32_t capacity;
        bool ok;
    } cases[] = {
        {"exact room", packed, 5000, true},
        {"more room", packed, 8000, true},
        {"one byte short", packed, 4999, false},
        {"corrupt", corrupt, 8000, false},
        {"cut short", std::vector<uint8_t>(packed.begin(), packed.end() - 6), 8000, false},
        {"not zlib", randomBytes(64), 8000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A guard past the capacity shows that nothing is written beyond it.
        std::vector<uint8_t> out(c.capacity + 16, 0xEE);
        uint32_t inflated = 0;
        EXPECT_EQ(InflateBuffer(c.input.data(), uint32_t(c.input.size()), out.data(), c.capacity, &inflated), c.ok);
        // The 16 guard bytes past the capacity stay untouched in every case, success or failure.
        EXPECT_EQ(std::count(out.begin() + c.capacity, out.end(), 0xEE), 16);
        if (c.ok) {
            EXPECT_EQ(inflated, 5000u);
            EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin()));
        }
    }
}

TEST_F(Protocol, Uploads) {
    // 3000 bytes stored under kOpcodeDefectMap are fetched with an upload command built from
    // kOpcodeDefectMapUpload and 4.
    const auto defects = randomBytes(3000, 3);
    struct Case {
        const char *name;
        std::function<void(gevemu::MaintenancePersonality &)> fault;
        uint32_t capacity;
        int code;
    } cases[] = {
        {"served", nullptr, 4096, kCodeDone},
        {"length beyond the buffer", [](auto &c) { c.oversizeNextUpload(8192); }, 4096, kCodeFile},
        {"corrupt", [](auto &c) { c.corruptNextUpload(); }, 4096, kCodeFile},
        {"more than the page holds", nullptr, 2000, kCodeFile},
    };
    // kCodeFile is expected for each of three faults: a stated length of 8192 beyond the 4096
    // capacity, a corrupt upload, and 3000 bytes into a capacity of 2000. kCodeDone fills out with
    // the stored bytes. Every case leaves the access mode off.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        camera_.setStored(kOpcodeDefectMap, defects);
        if (c.fault) c.fault(camera_);
        std::vector<uint8_t> out;
        EXPECT_EQ(protocol().upload(commandWord(kOpcodeDefectMapUpload, 4), c.capacity, out), c.code);
        if (c.code == kCodeDone) {
            EXPECT_EQ(out, defects);
        }
        EXPECT_FALSE(camera_.accessModeOn());
    }
}

/// Downloads through UpdateDevice's windowless run, with the pretended clock.
class Download : public Protocol {
protected:
    // Runs updateDevice with the pretended clock and no wait set, and returns only this run's
    // codes.
    std::vector<int> update(int kind, const std::string &path) {
        Codes::take();
        UpdateOptions o;
        o.clock = &clock_;
        updateDevice(kind, port_, path, &Codes::callback, o);
        return Codes::take();
    }
};

// A 1000-byte firmware goes through kind 0. A finished run ends 90, 100. A refused entry ends -2,
// 0 before any command. A camera that stays busy ends 90, -5, 0 after the command. A failed second
// chunk ends 50, 0, and no command is sent.
TEST_F(Download, Outcomes) {
    const std::string firmware = scratch_.write("fw.bin", randomBytes(1000));
    struct Case {
        const char *name;
        std::function<void(gevemu::MaintenancePersonality &, RecordingPort &)> fault;
        std::vector<int> tail;  // the last codes
        bool commandSent;
    } cases[] = {
        {"done", nullptr, {90, 100}, true},
        {"entry refused", [](auto &c, auto &) { c.refuseAccessMode(true); }, {-2, 0}, false},
        {"camera stays busy", [](auto &c, auto &) { c.stayBusy(true); }, {90, -5, 0}, true},
        {"second chunk fails", [](auto &c, auto &) { c.failNthWrite(2); }, {50, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's faults are cleared first.
        camera_.refuseAccessMode(false);
        camera_.stayBusy(false);
        camera_.failNthWrite(0);
        camera_.clearLog();
        if (c.fault) c.fault(camera_, port_);
        const auto codes = update(0, firmware);
        ASSERT_GE(codes.size(), c.tail.size());
        EXPECT_EQ(std::vector<int>(codes.end() - long(c.tail.size()), codes.end()), c.tail);
        bool command = false;
        for (const auto &e : camera_.log()) command |= e.kind == gevemu::MaintenanceLogEntry::Kind::Command;
        EXPECT_EQ(command, c.commandSent);
        // Every outcome leaves the camera out of the access mode.
        EXPECT_FALSE(camera_.accessModeOn());
    }
    // randomBytes(1000) with its default seed is the firmware file's content, so the camera must
    // hold exactly the bytes the runs sent.
    auto stored = camera_.download(kOpcodeFpga);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, randomBytes(1000));
}

TEST_F(Download, FileProblemsBeforeTheCamera) {
    // Unreadable: -1 then 0 and the camera untouched. Too large to compress into its room: the access mode
    // is entered and left, but no byte of the incomplete stream is sent.
    EXPECT_EQ(update(1, scratch_.file("missing.srec").string()), (std::vector<int>{-1, 0}));
    EXPECT_FALSE(camera_.accessRegisterTouched());
    EXPECT_TRUE(camera_.log().empty());
    // 4 MiB of random bytes is the size the Buffers test shows CompressBuffer cannot fit into its
    // room.
    EXPECT_EQ(update(1, scratch_.write("huge.srec", randomBytes(4 << 20))), (std::vector<int>{-1, 0}));
    EXPECT_TRUE(windowWrites().empty());
    EXPECT_TRUE(camera_.log().empty());
    EXPECT_TRUE(camera_.accessRegisterTouched());
    EXPECT_FALSE(camera_.accessModeOn());
}

}  // namespace
