// The RIFF AVI writer: result codes of its calls, the error flag, and the file's chunk sizes.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "shared/avi_writer.h"

namespace {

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
    static uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    std::filesystem::path path_;
};

TEST_F(AviWriterTest, CallsRefuseWhatTheyCannotWrite) {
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
        EXPECT_EQ(AviSetCompression(w, b, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AviAddFrame(w, b), AVIERR_BADPARAM);
    }
    EXPECT_EQ(AviSetCompression(w, &frame, nullptr), AVIERR_OK);
    EXPECT_EQ(AviAddFrame(w, &frame), AVIERR_OK);
    // The stream exists now; its format is fixed by the first frame.
    EXPECT_EQ(AviSetCompression(w, &frame, nullptr), AVIERR_COMPRESSOR);
    AviBitmap other;
    other.create(8, 4, 24);
    EXPECT_EQ(AviAddFrame(w, &other), AVIERR_BADFORMAT);
    // After a failure every frame is refused.
    EXPECT_EQ(AviAddFrame(w, &frame), AVIERR_ERROR);
    EXPECT_EQ(w->frameCounter, 1u);
    EXPECT_EQ(AviCloseWriter(w), AVIERR_OK);
}

TEST_F(AviWriterTest, ChunkSizesAndIndexMatchTheFile) {
    AviWriter *w = AviOpenWriter(path_.string(), 33);
    ASSERT_NE(w, nullptr);
    AviBitmap frame;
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
        at += 8 + u32(b, at + 4);
    }
    EXPECT_EQ(at, b.size());
    ASSERT_NE(movi, 0u);
    ASSERT_NE(idx1, 0u);
    EXPECT_EQ(u32(b, idx1 + 4), 3u * 16);
    for (uint32_t i = 0; i < 3; ++i) {
        const size_t entry = idx1 + 8 + 16 * i;
        EXPECT_EQ(std::memcmp(b.data() + entry, "00db", 4), 0);
        const size_t chunk = movi + 8 + u32(b, entry + 8);  // offsets count from "movi"
        EXPECT_EQ(std::memcmp(b.data() + chunk, "00db", 4), 0);
        EXPECT_EQ(u32(b, chunk + 4), 48u);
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

}  // namespace
