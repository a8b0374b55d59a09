// The emulator's register space through its direct access: features, user sets, files, serial channel,
// description files.
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gev/gvcp.h"
#include "gev/gvsp.h"
#include "gev_emulator/emulator.h"

namespace {

using namespace gevemu;

// Fixture with one emulator built from default options, plus helpers that read and write its
// registers directly and record a failure when an access is refused.
class EmulatorState : public ::testing::Test {
protected:
    Emulator emu{Options{}};

    // Reads one register; on a refused read it records a failure and returns the fixed value
    // 0xDEADBEEF instead of a real register value.
    uint32_t reg(uint32_t address) {
        auto v = emu.readRegister(address);
        EXPECT_TRUE(v.has_value()) << std::hex << address;
        return v.value_or(0xDEADBEEF);
    }
    // ASSERT inside a void helper returns from this helper only, not from the calling test; the
    // failure is still recorded.
    void set(uint32_t address, uint32_t value) {
        auto s = emu.writeRegister(address, value);
        ASSERT_TRUE(s.has_value()) << s.error().text;
    }
    // Reads memory as text that ends at the first NUL byte or after size bytes, whichever comes
    // first.
    std::string text(uint32_t address, size_t size) {
        auto m = emu.readMemory(address, size);
        EXPECT_TRUE(m.has_value());
        if (!m) return {};
        return std::string(reinterpret_cast<const char *>(m->data()),
                           strnlen(reinterpret_cast<const char *>(m->data()), size));
    }
};

// Payload size is width × height × bytes per pixel: 640×480×1 = 307200, 320×240×2 = 153600,
// 100×10×1 = 1000, and 101×7×3 = 2121, whose odd width shows that no row padding is added.
TEST_F(EmulatorState, PayloadSizeFollowsGeometryAndPixelFormat) {
    struct Case {
        uint32_t width, height, format, payload;
    };
    const Case cases[] = {{640, 480, gev::pfnc::kMono8, 307200},
                          {320, 240, gev::pfnc::kMono16, 153600},
                          {100, 10, gev::pfnc::kBayerRG8, 1000},
                          {101, 7, gev::pfnc::kRGB8, 2121}};
    for (const Case &c : cases) {
        // Labels each failure with its expected payload, since the loop would otherwise hide which
        // case failed.
        SCOPED_TRACE(c.payload);
        set(regs::kWidth, c.width);
        set(regs::kHeight, c.height);
        set(regs::kPixelFormat, c.format);
        EXPECT_EQ(reg(regs::kPayloadSize), c.payload);
    }
}

// With width 1000, offset 280 ends at 1280 and is accepted.
TEST_F(EmulatorState, RefusesGeometryBeyondTheSensorAndUnknownFormats) {
    set(regs::kWidth, 1000);
    EXPECT_FALSE(emu.writeRegister(regs::kOffsetX, 281).has_value());  // 1000 + 281 > 1280
    EXPECT_TRUE(emu.writeRegister(regs::kOffsetX, 280).has_value());
    // Offset 280 is still in place, so width 1001 would end at 1281 and is refused; a zero width
    // is refused as well.
    EXPECT_FALSE(emu.writeRegister(regs::kWidth, 1001).has_value());
    EXPECT_FALSE(emu.writeRegister(regs::kWidth, 0).has_value());
    EXPECT_FALSE(emu.writeRegister(regs::kPixelFormat, gev::pfnc::kMono12).has_value());
    // Refused writes leave the earlier values in place: width stays 1000 and the format stays
    // Mono8.
    EXPECT_EQ(reg(regs::kWidth), 1000u);
    EXPECT_EQ(reg(regs::kPixelFormat), gev::pfnc::kMono8);
    // Payload size is derived from the other registers, so writing it is refused.
    EXPECT_FALSE(emu.writeRegister(regs::kPayloadSize, 5).has_value());
    // An address outside the register space is refused, and so is kWidth + 1, which falls between
    // register addresses.
    EXPECT_FALSE(emu.readRegister(0x00050000).has_value());
    EXPECT_FALSE(emu.readRegister(regs::kWidth + 1).has_value());
}

// Selector 1 picks a user set; save stores the current width and gain in it, and load brings them
// back over the later width of 64.
TEST_F(EmulatorState, UserSetsSaveLoadAndStartUp) {
    set(regs::kWidth, 320);
    set(regs::kGain, std::bit_cast<uint32_t>(6.0f));
    set(regs::kUserSetSelector, 1);
    set(regs::kUserSetSave, 1);
    set(regs::kWidth, 64);
    set(regs::kUserSetLoad, 1);
    EXPECT_EQ(reg(regs::kWidth), 320u);
    EXPECT_EQ(std::bit_cast<float>(reg(regs::kGain)), 6.0f);

    // The factory set cannot be overwritten, and loading it restores the start values.
    set(regs::kUserSetSelector, 0);
    // Set 0 refuses a save, but it can still be loaded.
    EXPECT_FALSE(emu.writeRegister(regs::kUserSetSave, 1).has_value());
    set(regs::kUserSetLoad, 1);
    EXPECT_EQ(reg(regs::kWidth), 640u);

    // A reset comes back with the set chosen for start-up.
    set(regs::kUserSetDefault, 1);
    set(regs::kWidth, 100);
    set(regs::kDeviceReset, 1);
    EXPECT_EQ(reg(regs::kWidth), 320u);
    EXPECT_EQ(reg(regs::kUserSetDefault), 1u);
}

class EmulatorFiles : public EmulatorState {
protected:
    enum { Open, Close, Read, Write, Delete };
    // Writes selector, offset, length and execute in that order, checks that execute reads back 0
    // once the operation is done, and returns the status register, where these tests treat 0 as
    // success and 1 as failure.
    uint32_t run(uint32_t op, uint32_t offset = 0, uint32_t length = 0) {
        set(regs::kFileOperationSelector, op);
        set(regs::kFileAccessOffset, offset);
        set(regs::kFileAccessLength, length);
        set(regs::kFileOperationExecute, 1);
        EXPECT_EQ(reg(regs::kFileOperationExecute), 0u) << "execute must read back done";
        return reg(regs::kFileOperationStatus);
    }
};

// Open mode 1 opens file 1 for writing; writes of 600 bytes at offset 0 and 100 bytes at offset
// 600 make a 700-byte file.
TEST_F(EmulatorFiles, WriteThenReadBackThroughTheAccessBuffer) {
    set(regs::kFileSelector, 1);
    set(regs::kFileOpenMode, 1);
    ASSERT_EQ(run(Open), 0u);
    std::vector<uint8_t> chunk(600);
    // Byte i holds (i × 7) mod 256, so any byte can be checked from its offset alone.
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i * 7);
    // Data goes into the access buffer first; the Write operation then copies length bytes from it
    // into the file at the given offset.
    ASSERT_TRUE(emu.writeMemory(regs::kFileAccessBuffer, chunk).has_value());
    ASSERT_EQ(run(Write, 0, 600), 0u);
    EXPECT_EQ(reg(regs::kFileOperationResult), 600u);
    ASSERT_TRUE(emu.writeMemory(regs::kFileAccessBuffer, std::vector<uint8_t>(100, 0xAB)).has_value());
    ASSERT_EQ(run(Write, 600, 100), 0u);
    ASSERT_EQ(run(Close), 0u);
    EXPECT_EQ(reg(regs::kFileSize), 700u);

    set(regs::kFileOpenMode, 0);
    ASSERT_EQ(run(Open), 0u);
    EXPECT_EQ(run(Write, 0, 4), 1u) << "writing a file opened for reading must fail";
    // A 1024-byte read at offset 500 of a 700-byte file yields the 200 bytes from 500 to 699.
    ASSERT_EQ(run(Read, 500, 1024), 0u);
    EXPECT_EQ(reg(regs::kFileOperationResult), 200u) << "a read past the end returns what is there";
    auto data = emu.readMemory(regs::kFileAccessBuffer, 200);
    ASSERT_TRUE(data.has_value());
    // The first byte is file offset 500, from the first write: 500 × 7 = 3500, which as a byte is
    // 3500 − 13 × 256 = 172.
    EXPECT_EQ((*data)[0], uint8_t(500 * 7));
    // The last byte is offset 699, which lies in the second write of 0xAB bytes.
    EXPECT_EQ((*data)[199], 0xAB);
    EXPECT_EQ(run(Delete), 1u) << "an open file cannot be deleted";
    ASSERT_EQ(run(Close), 0u);

    // The file behind selector 1 is reachable by the name UserFile2 and holds all 700 bytes.
    auto stored = emu.file("UserFile2");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 700u);
    EXPECT_FALSE(emu.setFile("NoSuchFile", {1}).has_value());
}

TEST_F(EmulatorFiles, OperationsOnClosedFilesFail) {
    // No file has been opened in this test, so read and close both report status 1.
    EXPECT_EQ(run(Read, 0, 4), 1u);
    EXPECT_EQ(run(Close), 1u);
    // Both values are refused at the register write itself, before any operation runs.
    EXPECT_FALSE(emu.writeRegister(regs::kFileSelector, 2).has_value());
    EXPECT_FALSE(emu.writeRegister(regs::kFileAccessLength, regs::kFileAccessBufferSize + 4).has_value());
}

class EmulatorSerial : public EmulatorState {
protected:
    // The host's transmit block: a length word in its own (little-endian)
    // order, the command and CR, zero padding to 4 bytes.
    void transmit(const std::string &command) {
        std::string line = command + "\r";
        // The block holds 4 length bytes plus the line, rounded up to a multiple of 4: "sfn 25\r"
        // is 7 bytes, 7 + 4 = 11, rounded up to 12.
        std::vector<uint8_t> block((line.size() + 4 + 3) & ~size_t(3));
        uint32_t n = uint32_t(line.size());
        std::memcpy(block.data(), &n, 4);
        std::memcpy(block.data() + 4, line.data(), line.size());
        ASSERT_TRUE(emu.writeMemory(regs::kSerialTx, block).has_value());
    }
    // Drains the receive side in up to four rounds: each reads the pending count, reads that many
    // bytes rounded up to 4, keeps only the counted ones, and stops once the count is 0, so an
    // answer delivered in pieces comes back joined.
    std::string receive() {
        std::string out;
        for (int poll = 0; poll < 4; ++poll) {
            uint32_t n = reg(regs::kSerialRxCount);
            if (n == 0) break;
            auto bytes = emu.readMemory(regs::kSerialRxData, (n + 3) & ~3u);
            EXPECT_TRUE(bytes.has_value());
            out.append(reinterpret_cast<const char *>(bytes->data()), n);
        }
        return out;
    }
};

TEST_F(EmulatorSerial, CommandsAreEchoedAnsweredAndPrompted) {
    transmit("sfn 25");
    // Each answer is the echoed command, CR LF, the reply, CR LF and the prompt ">".
    EXPECT_EQ(receive(), "sfn 25\r\nOK\r\n>");
    transmit("gfn");
    EXPECT_EQ(receive(), "gfn\r\n25\r\n>");
    transmit("gmn");
    EXPECT_EQ(receive(), "gmn\r\nQS-Emulator\r\n>");
    EXPECT_EQ(reg(regs::kSerialRxCount), 0u);
    // The counter counts each of the three commands once.
    EXPECT_EQ(emu.counters().serialCommands, 3u);
}

TEST_F(EmulatorSerial, SplitAnswersSuppressedPromptsAndCustomCommands) {
    // The next answer arrives in two pieces, and receive's loop joins them; the value is 0 because
    // this test's emulator is fresh.
    emu.splitNextSerialAnswer();
    transmit("gfn");
    EXPECT_EQ(receive(), "gfn\r\n0\r\n>") << "the second piece follows once the first is read";

    emu.setSerialPromptSuppressed(true);
    transmit("gfn");
    EXPECT_EQ(receive(), "gfn\r\n0\r\n");
    emu.setSerialPromptSuppressed(false);

    // The handler answers only commands starting with "aar", returning the text after the space.
    emu.setSerialHandler([](std::string_view c) -> std::optional<std::string> {
        if (c.substr(0, 3) == "aar") return std::string("ACCESS ") + std::string(c.substr(4));
        return std::nullopt;
    });
    transmit("aar 1234");
    EXPECT_EQ(receive(), "aar 1234\r\nACCESS 1234\r\n>");
    // For gct the handler returns nullopt, so the built-in answer is used.
    transmit("gct");
    EXPECT_EQ(receive(), "gct\r\n41.5\r\n>");
}

TEST_F(EmulatorSerial, MalformedBlocksAreRefused) {
    std::vector<uint8_t> block(8, 0);
    block[0] = 200;  // length beyond the block in either byte order
    EXPECT_FALSE(emu.writeMemory(regs::kSerialTx, block).has_value());
    // A block holding only the length word is refused, and no refused block leaves anything to
    // receive.
    EXPECT_FALSE(emu.writeMemory(regs::kSerialTx, std::vector<uint8_t>(4, 0)).has_value());
    EXPECT_EQ(reg(regs::kSerialRxCount), 0u);
}

TEST_F(EmulatorState, DescriptionFilesAreReachableThroughUrlsAndManifest) {
    EXPECT_NE(reg(gev::reg::kGvcpCapability) & gev::gvcpcap::kManifestTable, 0u);
    auto header = emu.readMemory(gev::reg::kManifestTable, 24);
    ASSERT_TRUE(header.has_value());
    ASSERT_EQ(gev::manifest::entryCount(gev::load32(header->data())), 2u);

    std::vector<std::string> urls;
    for (uint32_t i = 0; i < 2; ++i) {
        // Entry i starts at kHeaderSize + i × kEntrySize, and its URL address lies
        // kUrlAddressOffset bytes into that entry.
        uint32_t urlAddress = gev::load32(header->data() + gev::manifest::kHeaderSize +
                                          i * gev::manifest::kEntrySize + gev::manifest::kUrlAddressOffset);
        urls.push_back(text(urlAddress, gev::reg::kUrlSize));
    }
    EXPECT_EQ(urls[0], text(gev::reg::kFirstUrl, gev::reg::kUrlSize));
    for (const std::string &url : urls) {
        SCOPED_TRACE(url);
        // "Local:name;address;length" with hexadecimal numbers.
        ASSERT_EQ(url.rfind("Local:", 0), 0u);
        // a and b are the two semicolons: the hex text between them is the file's address, and the
        // hex text after b is its length.
        size_t a = url.find(';'), b = url.find(';', a + 1);
        ASSERT_NE(b, std::string::npos);
        uint32_t address = uint32_t(std::stoul(url.substr(a + 1, b - a - 1), nullptr, 16));
        size_t length = std::stoul(url.substr(b + 1), nullptr, 16);
        // The read length is rounded up to a multiple of 4 (a length of 5 reads 8 bytes); only the
        // first length bytes are compared.
        auto file = emu.readMemory(address, (length + 3) & ~size_t(3));
        ASSERT_TRUE(file.has_value());
        if (url.find(".zip;") != std::string::npos) {
            EXPECT_EQ(std::memcmp(file->data(), "PK\x03\x04", 4), 0);
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(file->data()), length),
                      emu.descriptionXml());
        }
    }
}

TEST(EmulatorIdentity, BootstrapReportsWhatTheCallerSet) {
    Options o;
    o.serial = "SER-42";
    o.model = "Model X";
    o.mac = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
    o.zippedDescription = true;
    o.manifest = false;
    Emulator emu(o);
    emu.setUserName("left");
    auto boot = emu.readMemory(0, 0x100);
    ASSERT_TRUE(boot.has_value());
    auto field = [&](uint32_t at, size_t n) {
        return std::string(reinterpret_cast<const char *>(boot->data() + at),
                           strnlen(reinterpret_cast<const char *>(boot->data() + at), n));
    };
    EXPECT_EQ(field(gev::reg::kSerialNumber, 16), "SER-42");
    EXPECT_EQ(field(gev::reg::kModelName, 32), "Model X");
    EXPECT_EQ(field(gev::reg::kUserDefinedName, 16), "left");
    // MAC high holds the first two MAC bytes and MAC low the other four: 02 00 gives 0x0200, and
    // 00 01 02 03 gives 0x00010203.
    EXPECT_EQ(gev::load32(boot->data() + gev::reg::kMacHigh), 0x0200u);
    EXPECT_EQ(gev::load32(boot->data() + gev::reg::kMacLow), 0x00010203u);
    EXPECT_NE(gev::load32(boot->data() + gev::reg::kDeviceMode) & gev::kDeviceModeBigEndian, 0u);
    // With the manifest turned off, the capability bit is clear and the table cannot be read.
    EXPECT_EQ(emu.readRegister(gev::reg::kGvcpCapability).value_or(0) & gev::gvcpcap::kManifestTable, 0u);
    EXPECT_FALSE(emu.readMemory(gev::reg::kManifestTable, 8).has_value());
    auto url = emu.readMemory(gev::reg::kFirstUrl, 64);
    ASSERT_TRUE(url.has_value());
    EXPECT_NE(std::string(reinterpret_cast<const char *>(url->data())).find(".zip;"), std::string::npos);
}

}  // namespace

namespace {

// A register hook serves its range with its own handler and puts its features in the description file,
// in place of the general description's nodes of the same name.
TEST(RegisterHook, ServesItsRangeAndReplacesNodesOfItsNames) {
    struct Seen {
        std::vector<std::pair<uint32_t, size_t>> reads, writes;
        std::vector<uint8_t> memory = std::vector<uint8_t>(64, 0);
    };
    // Shared, so that every copy of the lambdas the options and emulator keep updates the same
    // record the test checks.
    auto seen = std::make_shared<Seen>();
    gevemu::RegisterHook hook;
    hook.category = "MaintenanceControl";
    hook.address = 0x20000000;
    hook.size = 64;
    gevemu::HookFeature width;
    width.name = "Width";  // the general description's own Width goes
    width.address = 0x20000000;
    width.max = 4096;
    gevemu::HookFeature block;
    block.kind = gevemu::HookFeature::Kind::Bytes;
    block.name = "MaintenanceBlock";
    block.address = 0x20000010;
    block.length = 48;
    hook.features = {width, block};
    // The handlers index memory by offset from the range start, so address 0x20000012 maps to byte
    // 18.
    hook.read = [seen](uint32_t address, std::span<uint8_t> out) {
        seen->reads.emplace_back(address, out.size());
        std::memcpy(out.data(), seen->memory.data() + (address - 0x20000000), out.size());
        return gev::GvcpStatus::Success;
    };
    hook.write = [seen](uint32_t address, std::span<const uint8_t> data) {
        seen->writes.emplace_back(address, data.size());
        std::memcpy(seen->memory.data() + (address - 0x20000000), data.data(), data.size());
        return gev::GvcpStatus::Success;
    };
    gevemu::Options options;
    options.registerHooks.push_back(hook);
    gevemu::Emulator emu(options);

    const std::string xml = emu.descriptionXml();
    // Steps one byte past each match, so every occurrence is counted, overlapping ones included.
    auto count = [&](const std::string &text) {
        size_t n = 0;
        for (size_t at = xml.find(text); at != std::string::npos; at = xml.find(text, at + 1))
            ++n;
        return n;
    };
    // Exactly one Width node remains, and its value points at the hook's register, named from
    // category and feature.
    EXPECT_EQ(count("Name=\"Width\""), 1u);
    EXPECT_EQ(count("<pValue>MaintenanceControl_WidthReg</pValue>"), 1u);
    EXPECT_EQ(count("Name=\"MaintenanceBlock\""), 1u);
    EXPECT_EQ(count("<pFeature>MaintenanceControl</pFeature>"), 1u)
        << "the hook's category sits under the root";
    EXPECT_EQ(count("Name=\"Height\""), 1u) << "other nodes stay";

    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(emu.writeMemory(0x20000012, bytes).has_value());
    EXPECT_EQ(emu.readMemory(0x20000012, 6).value(), bytes);
    // The 6-byte write and read each reach the hook as a single call carrying the full address and
    // size.
    EXPECT_EQ(seen->writes, (std::vector<std::pair<uint32_t, size_t>>{{0x20000012, 6}}));
    EXPECT_EQ(seen->reads, (std::vector<std::pair<uint32_t, size_t>>{{0x20000012, 6}}));
    // An access reaching past the range is not the hook's.
    EXPECT_FALSE(emu.readMemory(0x2000003C, 8).has_value());
    // 0x2000003C + 8 ends at 0x20000044, past the range end at 0x20000040, so the read was refused
    // without calling the hook.
    EXPECT_EQ(seen->reads.size(), 1u);
}

}  // namespace
