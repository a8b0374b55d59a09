// The RIFF AVI writer: result codes of its calls, the error flag, and the file's chunk sizes.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "shared/avi_writer.h"

namespace {

// Tests the RIFF AVI writer through its C-style calls: opening, frame-format changes, frames and
// palette frames, and closing. The fixture gives each test a per-process file path and removes the
// file afterwards. `bytes` and `u32` let tests read back the raw file. Tests check the result
// codes for bad handles, bad parameters, format changes and failed writes. They check that the
// writer's error flag blocks every later frame while closing still succeeds. They walk the
// finished file's top-level chunks, the `movi` and `idx1` offsets, and the video stream and format
// headers, including the palette's byte order.
class AviWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("qs-avi-" + std::to_string(getpid()) + ".avi");
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::vector<uint8_t> bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The value is read in host byte order, which matches RIFF's little-endian fields on a
    // little-endian host.
    static uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    std::filesystem::path path_;
};

TEST_F(AviWriterTest, CallsRefuseWhatTheyCannotWrite) {
    // A second argument of 0 is refused, as is a path whose folder does not exist.
    EXPECT_EQ(AviOpenWriter(path_.string(), 0), nullptr);
    EXPECT_EQ(AviOpenWriter("/nonexistent/qs/x.avi", 40), nullptr);
    AviBitmap frame;
    frame.create(6, 4, 24);
    EXPECT_EQ(AviAddFrame(nullptr, &frame), AVIERR_BADHANDLE);
    EXPECT_EQ(AviCloseWriter(nullptr), AVIERR_BADHANDLE);

    AviWriter *w = AviOpenWriter(path_.string(), 40);
    ASSERT_NE(w, nullptr);
    AviBitmap bad;
    bad.create(6, 4, 24);
    bad.bits.resize(10);  // shorter than its rows
    AviBitmap noBits;
    noBits.create(6, 4, 16);  // neither 8 nor 24 bits
    const AviBitmap *refused[] = {nullptr, &bad, &noBits};
    for (const AviBitmap *b : refused) {
        // Each of the null, short and 16-bit bitmaps is refused by both calls with a parameter
        // error.
        EXPECT_EQ(AviSetCompression(w, b, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AviAddFrame(w, b), AVIERR_BADPARAM);
    }
    EXPECT_EQ(AviSetCompression(w, &frame, nullptr), AVIERR_OK);
    EXPECT_EQ(AviAddFrame(w, &frame), AVIERR_OK);
    // The stream exists now; its format is fixed by the first frame.
    EXPECT_EQ(AviSetCompression(w, &frame, nullptr), AVIERR_COMPRESSOR);
    AviBitmap other;
    other.create(8, 4, 24);
    // A width of 8 instead of 6 changes the format. The refusal also sets the error state that the
    // next call reports.
    EXPECT_EQ(AviAddFrame(w, &other), AVIERR_BADFORMAT);
    // After a failure every frame is refused.
    EXPECT_EQ(AviAddFrame(w, &frame), AVIERR_ERROR);
    // Only the first good frame was counted.
    EXPECT_EQ(w->frameCounter, 1u);
    EXPECT_EQ(AviCloseWriter(w), AVIERR_OK);
}

TEST_F(AviWriterTest, ChunkSizesAndIndexMatchTheFile) {
    AviWriter *w = AviOpenWriter(path_.string(), 33);
    ASSERT_NE(w, nullptr);
    AviBitmap frame;
    // Each row is 5 x 3 = 15 bytes, rounded up to 16, and 3 rows give 48 bytes.
    frame.create(5, 3, 24);  // 15-byte rows padded to 16
    ASSERT_EQ(frame.imageBytes(), 48u);
    for (int i = 0; i < 3; ++i) {
        std::fill(frame.bits.begin(), frame.bits.end(), uint8_t(i + 1));
        ASSERT_EQ(AviAddFrame(w, &frame), AVIERR_OK);
    }
    ASSERT_EQ(AviCloseWriter(w), AVIERR_OK);
    const std::vector<uint8_t> b = bytes();
    ASSERT_GT(b.size(), 12u);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(std::memcmp(b.data() + 8, "AVI ", 4), 0);
    // Walk the top-level chunks: hdrl, movi and idx1 fill the file exactly.
    size_t at = 12, movi = 0, idx1 = 0;
    while (at + 8 <= b.size()) {
        if (std::memcmp(b.data() + at + 8, "movi", 4) == 0) movi = at;
        if (std::memcmp(b.data() + at, "idx1", 4) == 0) idx1 = at;
        // Each step skips the 8-byte header plus the declared size; landing exactly on the file
        // size shows that the sizes add up.
        at += 8 + u32(b, at + 4);
    }
    EXPECT_EQ(at, b.size());
    ASSERT_NE(movi, 0u);
    ASSERT_NE(idx1, 0u);
    // Each of the 3 index entries is 16 bytes: an id, flags, an offset and a size.
    EXPECT_EQ(u32(b, idx1 + 4), 3u * 16);
    for (uint32_t i = 0; i < 3; ++i) {
        const size_t entry = idx1 + 8 + 16 * i;
        EXPECT_EQ(std::memcmp(b.data() + entry, "00db", 4), 0);
        // The offset counts from the `movi` four-character code, which sits 8 bytes into the LIST
        // chunk.
        const size_t chunk = movi + 8 + u32(b, entry + 8);  // offsets count from "movi"
        EXPECT_EQ(std::memcmp(b.data() + chunk, "00db", 4), 0);
        EXPECT_EQ(u32(b, chunk + 4), 48u);
        // Frame i was filled with i + 1, so the first data byte shows that the index points at the
        // right frame.
        EXPECT_EQ(b[chunk + 8], uint8_t(i + 1));
    }
}

TEST_F(AviWriterTest, AWriterWithoutFramesLeavesAValidEmptyFile) {
    AviWriter *w = AviOpenWriter(path_.string(), 100);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(AviCloseWriter(w), AVIERR_OK);
    const std::vector<uint8_t> b = bytes();
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32(b, 4), b.size() - 8);
}

// A 5 x 3 8-bit bitmap (rows padded to 8 bytes) and a palette whose
// entries tell red, green and blue apart.
AviDibSection paletteBitmap() {
    // With 8 bits per pixel, the 5-byte rows are padded to 8, so 3 rows make 24 bytes. `biClrUsed`
    // of 4 means the palette needs 4 entries.
    AviDibSection d;
    d.header.biWidth = 5;
    d.header.biHeight = 3;
    d.header.biSizeImage = 24;
    d.header.biClrUsed = 4;
    d.bits.assign(24, 2);
    return d;
}

AviPalette colourPalette(size_t entries) {
    AviPalette p;
    for (size_t i = 0; i < entries; ++i)
        p.entries.push_back({uint8_t(0x10 + i), uint8_t(0x20 + i), uint8_t(0x30 + i), 0});
    return p;
}

TEST_F(AviWriterTest, PaletteFramesRefuseWhatIsNotACompleteEightBitBitmap) {
    const AviDibSection good = paletteBitmap();
    const AviPalette palette = colourPalette(256);
    EXPECT_EQ(AviAddPaletteFrame(nullptr, &good, &palette), AVIERR_BADHANDLE);

    AviWriter *w = AviOpenWriter(path_.string(), 100);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char *what;
        void (*spoil)(AviDibSection &);
    };
    // Each case spoils one field of an otherwise valid bitmap.
    const Case cases[] = {
        {"24 bits a pixel", [](AviDibSection &d) { d.header.biBitCount = 24; }},
        {"header of another size", [](AviDibSection &d) { d.header.biSize = 12; }},
        {"compressed", [](AviDibSection &d) { d.header.biCompression = 1; }},
        {"top-down rows", [](AviDibSection &d) { d.header.biHeight = -3; }},
        {"no width", [](AviDibSection &d) { d.header.biWidth = 0; }},
        {"bits shorter than the image", [](AviDibSection &d) { d.bits.resize(23); }},
        {"image size that disagrees with the rows", [](AviDibSection &d) { d.header.biSizeImage = 15; }},
        {"more colours than a palette holds", [](AviDibSection &d) { d.header.biClrUsed = 257; }},
    };
    for (const Case &c : cases) {
        AviDibSection d = good;
        c.spoil(d);
        EXPECT_EQ(AviAddPaletteFrame(w, &d, &palette), AVIERR_BADPARAM) << c.what;
    }
    EXPECT_EQ(AviAddPaletteFrame(w, nullptr, &palette), AVIERR_BADPARAM);
    EXPECT_EQ(AviAddPaletteFrame(w, &good, nullptr), AVIERR_BADPARAM);
    const AviPalette shortPalette = colourPalette(3);  // biClrUsed is 4
    EXPECT_EQ(AviAddPaletteFrame(w, &good, &shortPalette), AVIERR_BADPARAM);
    AviDibSection allColours = good;
    // A `biClrUsed` of 0 asks for all 256 entries, which a 3-entry palette cannot supply.
    allColours.header.biClrUsed = 0;  // the whole table: 256 entries
    EXPECT_EQ(AviAddPaletteFrame(w, &allColours, &shortPalette), AVIERR_BADPARAM);

    // None of the refusals spoilt the writer.
    EXPECT_FALSE(w->errorFlag);
    EXPECT_EQ(AviAddPaletteFrame(w, &good, &palette), AVIERR_OK);
    EXPECT_EQ(AviAddPaletteFrame(w, &good, &palette), AVIERR_OK);
    EXPECT_EQ(w->frameCounter, 2u);

    // A write that fails (the file swapped for one open only for reading)
    // refuses that frame and every later one until close.
    const int writable = w->file;
    // Swapping in a read-only descriptor makes the next write fail. The original descriptor is put
    // back afterwards so that close still works.
    w->file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(w->file, 0);
    EXPECT_EQ(AviAddPaletteFrame(w, &good, &palette), AVIERR_FILEWRITE);
    ::close(w->file);
    w->file = writable;
    // The failed write left the error flag set, so frames are refused even on a working file.
    EXPECT_EQ(AviAddPaletteFrame(w, &good, &palette), AVIERR_ERROR);
    EXPECT_EQ(AviAddPaletteFrame(w, &good, &palette), AVIERR_ERROR);
    EXPECT_EQ(w->frameCounter, 2u);
    EXPECT_EQ(AviCloseWriter(w), AVIERR_OK);
}

TEST_F(AviWriterTest, PaletteStreamCarriesTheHeaderAndTheColourTable) {
    AviWriter *w = AviOpenWriter(path_.string(), 100);
    ASSERT_NE(w, nullptr);
    const AviDibSection d = paletteBitmap();
    const AviPalette palette = colourPalette(256);
    ASSERT_EQ(AviAddPaletteFrame(w, &d, &palette), AVIERR_OK);
    ASSERT_EQ(AviCloseWriter(w), AVIERR_OK);
    const std::vector<uint8_t> b = bytes();
    // A result of 0 means not found; that is unambiguous because offset 0 always holds `RIFF`.
    const auto find = [&](const char *id) {
        for (size_t i = 0; i + 4 <= b.size(); ++i)
            if (std::memcmp(b.data() + i, id, 4) == 0) return i;
        return size_t(0);
    };
    const size_t strh = find("strh");
    ASSERT_NE(strh, 0u);
    const size_t h = strh + 8;
    EXPECT_EQ(std::memcmp(b.data() + h, "vids", 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + h + 4, "DIB ", 4), 0);
    EXPECT_EQ(u32(b, h + 8), AVISF_VIDEO_PALCHANGES);
    // A scale of 100 and a rate of 1000 give 1000 / 100 = 10 frames a second for the 100 passed to
    // `AviOpenWriter`.
    EXPECT_EQ(u32(b, h + 20), 100u);           // scale: the frame period
    EXPECT_EQ(u32(b, h + 24), 1000u);          // rate
    EXPECT_EQ(u32(b, h + 32), 1u);             // length in frames
    EXPECT_EQ(u32(b, h + 36), 24u);            // suggested buffer: biSizeImage
    // Right and bottom are 16-bit values packed into one 32-bit read.
    EXPECT_EQ(u32(b, h + 52), 5u | 3u << 16);  // right, bottom of the frame rectangle
    const size_t strf = find("strf");
    ASSERT_NE(strf, 0u);
    // The size is the 40-byte bitmap header plus 4 palette entries of 4 bytes each.
    EXPECT_EQ(u32(b, strf + 4), 40u + 4 * 4);
    const size_t f = strf + 8;
    EXPECT_EQ(u32(b, f + 4), 5u);
    EXPECT_EQ(u32(b, f + 8), 3u);
    // `biBitCount` sits at byte 14 of the bitmap header, and `biClrUsed` at byte 32.
    EXPECT_EQ(b[f + 14], 8);
    EXPECT_EQ(u32(b, f + 32), 4u);  // biClrUsed
    // Colour entries in the stream's blue, green, red order.
    for (uint32_t i = 0; i < 4; ++i) {
        // The colour table follows the 40-byte header.
        EXPECT_EQ(b[f + 40 + 4 * i], 0x30 + i);
        EXPECT_EQ(b[f + 41 + 4 * i], 0x20 + i);
        EXPECT_EQ(b[f + 42 + 4 * i], 0x10 + i);
    }
}

}  // namespace
