// Device files through the file-access features, against a small emulated device.
#include <gtest/gtest.h>

#include <map>

#include "fixture.h"
#include "nodemap/device_file.h"

namespace nodemap {
namespace {

using test::intReg;

// Entries take values 0, 1, 2, ... in the order given, backed by a 4-byte register named name +
// "Reg" at address. FileSelector thus gives Log 0 and Config 1, the file indexes FileDevice uses.
std::string enumOver(const std::string &name, uint32_t address, const std::vector<std::string> &entries) {
    std::string s = "<Enumeration Name=\"" + name + "\">";
    for (size_t i = 0; i < entries.size(); ++i)
        s += "<EnumEntry Name=\"" + entries[i] + "\"><Value>" + std::to_string(i) + "</Value></EnumEntry>";
    return s + "<pValue>" + name + "Reg</pValue></Enumeration>" + intReg(name + "Reg", address, 4);
}

// Control registers sit at 0x00 (file), 0x04 (operation), 0x08 (execute), 0x0C (open mode), 0x10
// (offset), 0x14 (length), 0x18 (status), 0x1C (result) and 0x20 (size), with a 16-byte data
// buffer at 0x100. FileSize is NoCache, so each read reaches FileDevice::read and gets a fresh
// size.
const std::string kFileFeatures =
    enumOver("FileSelector", 0x00, {"Log", "Config"}) +
    enumOver("FileOperationSelector", 0x04, {"Open", "Close", "Read", "Write", "Delete"}) +
    "<Command Name=\"FileOperationExecute\"><pValue>ExecReg</pValue><CommandValue>1</CommandValue></Command>" +
    intReg("ExecReg", 0x08, 4) + enumOver("FileOpenMode", 0x0C, {"Read", "Write", "ReadWrite"}) +
    "<Integer Name=\"FileAccessOffset\"><pValue>OffReg</pValue></Integer>" + intReg("OffReg", 0x10, 4) +
    "<Integer Name=\"FileAccessLength\"><pValue>LenReg</pValue></Integer>" + intReg("LenReg", 0x14, 4) +
    enumOver("FileOperationStatus", 0x18, {"Success", "Failure"}) +
    "<Integer Name=\"FileOperationResult\"><pValue>ResReg</pValue></Integer>" + intReg("ResReg", 0x1C, 4, "RO") +
    "<Integer Name=\"FileSize\"><pValue>SizeReg</pValue></Integer>" + intReg("SizeReg", 0x20, 4, "RO", "<Cachable>NoCache</Cachable>") +
    "<Register Name=\"FileAccessBuffer\"><Address>0x100</Address><Length>16</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort></Register>";

// The device side of the file protocol: files by selector index, operations run when Execute is written.
class FileDevice final : public Port {
public:
    MemoryPort mem{0x200};
    // Files keyed by selector index, 0 for Log and 1 for Config, both starting empty; open tracks
    // which were opened.
    std::map<uint32_t, std::vector<uint8_t>> files{{0, {}}, {1, {}}};
    std::map<uint32_t, bool> open;
    // When set, Execute stays at 1 and no operation runs, so a caller waiting for completion must
    // time out.
    bool neverDone = false;

    Status read(uint64_t a, std::span<uint8_t> out) override {
        // A 4-byte read of the size register first stores the selected file's current length
        // there.
        if (a == 0x20 && out.size() == 4) mem.poke32be(0x20, uint32_t(files[mem.peek32be(0x00)].size()));
        return mem.read(a, out);
    }
    Status write(uint64_t a, std::span<const uint8_t> in) override {
        if (auto st = mem.write(a, in); !st) return st;
        // The bytes are stored before run(), so the operation sees the registers as just written;
        // only a value of 1 at 0x08 runs an operation.
        if (a == 0x08 && mem.peek32be(0x08) == 1 && !neverDone) run();
        return {};
    }

private:
    void finish(bool ok, uint32_t result) {
        mem.poke32be(0x18, ok ? 0 : 1);
        mem.poke32be(0x1C, result);
        // Clearing Execute marks the operation done; neverDone keeps it from ever happening.
        mem.poke32be(0x08, 0);
    }
    void run() {
        const uint32_t file = mem.peek32be(0x00), op = mem.peek32be(0x04);
        const uint32_t off = mem.peek32be(0x10), len = mem.peek32be(0x14);
        auto &data = files[file];
        switch (op) {
        case 0: open[file] = true; return finish(true, 0);
        case 1: open[file] = false; return finish(true, 0);
        case 2: {
            // A read needs the file open and at most 16 bytes, the buffer's size. It copies
            // min(len, size - off): for a 100-byte file, offset 96 and length 16 give 4, and an
            // offset at or past the end gives 0.
            if (!open[file] || len > 16) return finish(false, 0);
            const uint32_t n = off >= data.size() ? 0 : std::min<uint32_t>(len, uint32_t(data.size() - off));
            if (n) mem.poke(0x100, std::span<const uint8_t>(data.data() + off, n));
            return finish(true, n);
        }
        case 3: {
            if (!open[file] || len > 16) return finish(false, 0);
            // A write past the end grows the file to off + len before copying the buffer in.
            if (data.size() < off + len) data.resize(off + len);
            auto buf = mem.peek(0x100, len);
            std::copy(buf.begin(), buf.end(), data.begin() + off);
            return finish(true, len);
        }
        case 4:
            if (file == 1) return finish(false, 0);  // the configuration cannot be deleted
            data.clear();
            return finish(true, 0);
        }
        // An operation number outside 0 to 4 reports failure.
        finish(false, 0);
    }
};

TEST(DeviceFile, WriteThenReadBackInPieces) {
    FileDevice dev;
    auto map = NodeMap::load(test::describe(kFileFeatures));
    ASSERT_TRUE(map) << map.error().text;
    ASSERT_TRUE(map->connect(&dev));
    std::vector<uint8_t> content(100);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7);
    {
        auto f = DeviceFile::open(*map, "Config", FileOpenMode::Write);
        ASSERT_TRUE(f) << f.error().text;
        // 100 bytes cannot fit the 16-byte buffer in one operation, so they pass through it in
        // pieces.
        ASSERT_TRUE(f->write(content));
        ASSERT_TRUE(f->close());
    }
    EXPECT_EQ(dev.files[1], content);
    auto f = DeviceFile::open(*map, "Config", FileOpenMode::Read);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size().value_or(0), 100);
    std::vector<uint8_t> back(150);
    auto n = f->read(back);
    ASSERT_TRUE(n) << n.error().text;
    // Asking for 150 from a 100-byte file returns the 100 there are.
    EXPECT_EQ(*n, 100u);  // fewer than asked: the file ends
    back.resize(*n);
    EXPECT_EQ(back, content);
}

TEST(DeviceFile, RefusalsAndMissingFeatures) {
    FileDevice dev;
    auto map = NodeMap::load(test::describe(kFileFeatures));
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->connect(&dev));
    auto missing = DeviceFile::open(*map, "Firmware", FileOpenMode::Read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<Code>(), Code::NotFound);
    EXPECT_NE(missing.error().text.find("Firmware"), std::string::npos);
    // Deleting Log succeeds; the device refuses Config, which surfaces as FileAccess.
    EXPECT_TRUE(DeviceFile::remove(*map, "Log"));
    auto refused = DeviceFile::remove(*map, "Config");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().as<Code>(), Code::FileAccess);

    dev.neverDone = true;
    // With Execute never cleared, the open gives up after the 50 ms given and fails as Timeout.
    auto slow = DeviceFile::open(*map, "Log", FileOpenMode::Read, std::chrono::milliseconds(50));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().as<Code>(), Code::Timeout);

    MemoryPort plain(0x100);
    auto bare = test::mapOf(intReg("R", 0, 4), plain);
    // A map without the file-access features fails as NotFound, not as a port error.
    auto none = DeviceFile::open(bare, "Log", FileOpenMode::Read);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().as<Code>(), Code::NotFound);
}

}  // namespace
}  // namespace nodemap
