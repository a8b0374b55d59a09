// BMP files into one palettised AVI: naming, the stream's palette, frames read back by OpenCV, and lists that
// write nothing.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "bitmap_avi.h"

namespace {

namespace fs = std::filesystem;

void put16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A BMP file of 8 bits (grey colour table) or 24 bits; pixel(x, y) with y
// counted from the top.
template <class Pixel> void writeBmp(const fs::path &path, int w, int h, uint16_t bits, Pixel pixel) {
    const uint32_t stride = ((uint32_t(w) * bits + 31) / 32) * 4;
    const uint32_t table = bits == 8 ? 1024 : 0;
    std::vector<uint8_t> b{'B', 'M'};
    put32(b, 54 + table + stride * h);
    put32(b, 0);
    put32(b, 54 + table);
    put32(b, 40);
    put32(b, uint32_t(w));
    put32(b, uint32_t(h));
    put16(b, 1);
    put16(b, bits);
    put32(b, 0);
    put32(b, stride * h);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, bits == 8 ? 256 : 0);
    put32(b, 0);
    for (uint32_t i = 0; i < table / 4; ++i)
        put32(b, i * 0x010101);
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits == 8)
                row[x] = uint8_t(v);
            else
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = uint8_t(v >> (8 * c));  // blue, green, red
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

uint8_t grey(int frame, int x, int y) {
    return uint8_t(frame * 70 + x * 3 + y * 5);
}

class BitmapAviTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qs-bmpavi-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(BitmapAviTest, ThreeGreyBitmapsMakeOneAviOpenCvReadsBack) {
    constexpr int kW = 36, kH = 20;  // rows of 36 bytes: no padding for the decoder to trip over
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        const fs::path p = dir_ / ("shot.v1_" + std::to_string(i) + ".bmp");
        writeBmp(p, kW, kH, 8, [i](int x, int y) { return grey(i, x, y); });
        paths.push_back(p.string());
    }
    ASSERT_EQ(MakeAviFromBitmaps(paths), 1);
    const fs::path avi = dir_ / "shot.v1_0.avi";  // up to the last dot only
    ASSERT_TRUE(fs::exists(avi));

    cv::VideoCapture capture(avi.string());
    ASSERT_TRUE(capture.isOpened());
    cv::Mat frame;
    int frames = 0;
    while (capture.read(frame)) {
        ASSERT_LT(frames, 3);
        ASSERT_EQ(frame.cols, kW);
        ASSERT_EQ(frame.rows, kH);
        ASSERT_EQ(frame.type(), CV_8UC3);
        // The grey palette shows every pixel value as itself.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(frame.at<cv::Vec3b>(y, x), cv::Vec3b::all(grey(frames, x, y)))
                    << frames << " " << x << "," << y;
        ++frames;
    }
    EXPECT_EQ(frames, 3);
}

TEST_F(BitmapAviTest, NamesTheFileAfterTheFirstPath) {
    const struct {
        std::string first, avi;
    } cases[] = {
        {"/a/b/frame.bmp", "/a/b/frame.avi"},
        {"/a/b.c/frame", "/a/b.avi"},  // the last dot, even in a folder name
        {"frame", ".avi"},
        {"x.y.bmp", "x.y.avi"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AviPathForBitmaps(c.first), c.avi) << c.first;
}

TEST_F(BitmapAviTest, ListsThatWriteNoFrameGiveZeroAndLeaveNoFile) {
    EXPECT_EQ(MakeAviFromBitmaps({}), 0);
    const fs::path corrupt = dir_ / "corrupt.bmp";
    std::ofstream(corrupt) << "BM not a bitmap";
    const fs::path fourBit = dir_ / "four.bmp";
    writeBmp(fourBit, 8, 4, 8, [](int, int) { return 0u; });
    {
        // The same file said to be 4 bits a pixel: not a depth the loader reads.
        std::fstream f(fourBit, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(28);
        f.put(4);
    }
    const std::vector<std::vector<std::string>> lists = {
        {(dir_ / "missing.bmp").string()},
        {corrupt.string(), (dir_ / "missing.bmp").string()},
        {fourBit.string()},
    };
    for (const auto &list : lists) {
        EXPECT_EQ(MakeAviFromBitmaps(list), 0) << list.front();
        EXPECT_FALSE(fs::exists(AviPathForBitmaps(list.front()))) << list.front();
    }
    // A list whose first file fails still names the file after it.
    const fs::path good = dir_ / "good.bmp";
    writeBmp(good, 8, 4, 8, [](int x, int) { return uint32_t(x); });
    EXPECT_EQ(MakeAviFromBitmaps({(dir_ / "gone.bmp").string(), good.string()}), 1);
    EXPECT_TRUE(fs::exists(dir_ / "gone.avi"));
}

TEST_F(BitmapAviTest, LoadsPixelsAndPaletteOfEightAndTwentyFourBitFiles) {
    const fs::path eight = dir_ / "eight.bmp";
    writeBmp(eight, 5, 3, 8, [](int x, int y) { return uint32_t(10 * y + x); });
    AviDibSection d;
    AviPalette p;
    ASSERT_EQ(LoadBitmapAndPalette(eight.string(), d, p), 1);
    EXPECT_EQ(d.header.biWidth, 5);
    EXPECT_EQ(d.header.biHeight, 3);
    EXPECT_EQ(d.header.biBitCount, 8);
    EXPECT_EQ(d.header.biSizeImage, 24u);
    ASSERT_EQ(p.entries.size(), 256u);
    EXPECT_EQ(p.version, 0x300);
    EXPECT_EQ(p.entries[200].red, 200);
    EXPECT_EQ(p.entries[200].blue, 200);
    EXPECT_EQ(d.bits[0], 20);         // bottom row first
    EXPECT_EQ(d.bits[2 * 8 + 4], 4);  // top row, last pixel

    // Pure colours of a 24-bit file land on their own entries of the cube.
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
    const fs::path deep = dir_ / "deep.bmp";
    writeBmp(deep, 5, 1, 24, [&](int x, int) { return colours[x]; });
    ASSERT_EQ(LoadBitmapAndPalette(deep.string(), d, p), 1);
    EXPECT_EQ(d.header.biBitCount, 8);
    ASSERT_EQ(p.entries.size(), 256u);
    for (int x = 0; x < 5; ++x) {
        const AviPaletteEntry &e = p.entries[d.bits[x]];
        EXPECT_EQ(uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue, colours[x]) << x;
    }
    EXPECT_EQ(LoadBitmapAndPalette((dir_ / "none.bmp").string(), d, p), 0);
}

}  // namespace
