// The savers' files read back with OpenCV: every pixel format of the savers' table as BMP, JPEG, TIFF and raw;
// BMP headers and row padding; AVI frame periods, frames and the file a failed save leaves behind.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "recorder_fixture.h"

// OpenCV's image decoders bring in GDAL, whose own start-up takes two of its
// locks in both orders on one thread; nothing of ours is involved.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions() {
    // Each line is one suppression in the form kind:pattern, matched against the modules and
    // functions named in a race-detector deadlock report.
    return "deadlock:libgdal.so\ndeadlock:CPLAcquireMutex\n";
}

namespace {

using namespace fstest;

// Both sides are even, so the packed writers below always find a second pixel for each pair, and
// the ramps stay below 256 (grey peaks at 20 + 4·31 + 3·15 = 189).
constexpr unsigned kW = 32, kH = 16;
// JPEG is lossy: a decoded sample may differ from the frame by this much
// (quality 95, smooth test images, chroma subsampled).
constexpr int kJpegTolerance = 6;

// Writes sample `at` as two bytes at byte offset 2·at, in the host's byte order, which is the
// order the RAW expectations assume.
void put16(std::vector<uint8_t> &out, size_t at, uint16_t v) { std::memcpy(out.data() + at * 2, &v, 2); }

/// A frame in its camera format and what each file must decode to.
struct Frame {
    // The buffer handed to SetImageData, laid out as the camera format delivers it.
    std::vector<uint8_t> bytes;
    cv::Mat bgr;      // BMP, and TIFF and JPEG of colour formats
    cv::Mat jpeg;     // grey or BGR
    cv::Mat tiff;     // 8-bit grey, 16-bit grey or BGR
    // What a RAW save must write byte for byte: packed formats unpacked to two bytes per sample,
    // every other format exactly as `bytes`.
    std::vector<uint8_t> raw;
};

// A ramp that differs between neighbours in both directions, so a transposed or shifted image does
// not decode to the same pixels.
uint8_t grey(unsigned x, unsigned y) { return uint8_t(20 + 4 * x + 3 * y); }

// Mono samples of `bits` with the grey value in the top 8 bits and the low
// bits set too, so that a shift in the wrong direction shows.
Frame monoFrame(int bits, bool packed) {
    Frame f;
    const size_t n = size_t(kW) * kH;
    std::vector<uint16_t> v(n);
    f.bgr = cv::Mat(kH, kW, CV_8UC3);
    f.jpeg = cv::Mat(kH, kW, CV_8UC1);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
            const uint8_t g = grey(x, y);
            // For 12 bits at (1,0): g = 24, so 24 << 4 = 384, OR (1 & 15) = 385. For 8 bits, both
            // the shift and the mask are 0, so the sample is g.
            v[y * kW + x] = uint16_t((g << (bits - 8)) | ((x + y) & ((1 << (bits - 8)) - 1)));
            f.bgr.at<cv::Vec3b>(int(y), int(x)) = {g, g, g};
            f.jpeg.at<uint8_t>(int(y), int(x)) = g;
        }
    // Eight-bit mono is its own grey image, so the camera bytes, the TIFF and the RAW are all that
    // image.
    if (bits == 8) {
        f.bytes.assign(f.jpeg.data, f.jpeg.data + n);
        f.tiff = f.jpeg.clone();
        f.raw = f.bytes;
        return f;
    }
    f.tiff = cv::Mat(kH, kW, CV_16UC1);
    f.raw.resize(n * 2);
    for (size_t i = 0; i < n; ++i) put16(f.raw, i, v[i]);
    if (!packed) {
        f.bytes = f.raw;
        // The TIFF expects the sample moved to the top of 16 bits: a Mono10 sample is shifted by
        // 6, and Mono16 is left unchanged.
        for (size_t i = 0; i < n; ++i) f.tiff.ptr<uint16_t>()[i] = uint16_t(v[i] << (16 - bits));
        return f;
    }
    // GigE Vision packing: two pixels in three bytes, low bits in the middle byte.
    f.bytes.assign(n * 3 / 2, 0);
    for (size_t i = 0; i < n; i += 2) {
        const uint16_t a = v[i], b = v[i + 1];
        uint8_t *g = f.bytes.data() + i / 2 * 3;
        // The outer bytes hold the high 8 bits of each pixel. With 12 bits, a = 385 (0x181) gives
        // g[0] = 0x18, and its low nibble 1 goes into the middle byte.
        g[0] = uint8_t(a >> (bits - 8));
        g[2] = uint8_t(b >> (bits - 8));
        // For 10 bits, only two low bits per pixel remain: a's go in bits 0–1 and b's in bits 4–5.
        // For 12 bits, a's low nibble goes in bits 0–3 and b's in bits 4–7.
        g[1] = bits == 10 ? uint8_t((a & 3) | (b & 3) << 4) : uint8_t((a & 0xF) | (b & 0xF) << 4);
        // The TIFF holds the samples left-aligned in 16 bits.
        f.tiff.ptr<uint16_t>()[i] = uint16_t(a << (16 - bits));
        f.tiff.ptr<uint16_t>()[i + 1] = uint16_t(b << (16 - bits));
    }
    return f;
}

// A mosaic of one red, green and blue value: any demosaicing gives that colour.
Frame bayerFrame(const char *pattern, int bits, bool packed) {
    const uint8_t rgb[3] = {200, 100, 40};
    auto sample = [&](unsigned x, unsigned y) {
        // `pattern` is the 2×2 cell read row by row, so "GRBG" gives 'R' at (1,0) and 'B' at
        // (0,1).
        const char c = pattern[(y % 2) * 2 + (x % 2)];
        const uint8_t v = rgb[c == 'R' ? 0 : c == 'G' ? 1 : 2];
        // Deeper samples carry the colour in their top 8 bits plus a set lowest bit; for example,
        // red at 10 bits is 200 << 2 | 1 = 801.
        return uint16_t(bits == 8 ? v : (v << (bits - 8)) | 1);
    };
    Frame f;
    const size_t n = size_t(kW) * kH;
    // Scalar takes blue, green, red in that order. The JPEG and TIFF expectations share this one
    // header, since every save is expected to come out as this uniform BGR.
    f.bgr = cv::Mat(kH, kW, CV_8UC3, cv::Scalar(rgb[2], rgb[1], rgb[0]));
    f.jpeg = f.bgr;
    f.tiff = f.bgr;
    std::vector<uint16_t> v(n);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) v[y * kW + x] = sample(x, y);
    if (bits == 8) {
        for (uint16_t s : v) f.bytes.push_back(uint8_t(s));
        f.raw = f.bytes;
        return f;
    }
    // Unpacked deep Bayer is already two bytes per sample, so the camera bytes and the RAW are the
    // same.
    f.raw.resize(n * 2);
    for (size_t i = 0; i < n; ++i) put16(f.raw, i, v[i]);
    if (!packed) {
        f.bytes = f.raw;
        return f;
    }
    // The same three-bytes-per-pair layout as in monoFrame.
    f.bytes.assign(n * 3 / 2, 0);
    for (size_t i = 0; i < n; i += 2) {
        uint8_t *g = f.bytes.data() + i / 2 * 3;
        g[0] = uint8_t(v[i] >> (bits - 8));
        g[2] = uint8_t(v[i + 1] >> (bits - 8));
        g[1] = bits == 10 ? uint8_t((v[i] & 3) | (v[i + 1] & 3) << 4) : uint8_t((v[i] & 0xF) | (v[i + 1] & 0xF) << 4);
    }
    return f;
}

// Colour pixels: red and green ramps, blue constant; bgrOrder and bits give the camera's layout.
Frame colourFrame(bool bgrOrder, int bits) {
    Frame f;
    f.bgr = cv::Mat(kH, kW, CV_8UC3);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
            // The maxima are r = 122 and g = 125, so no component wraps.
            const uint8_t r = uint8_t(60 + 2 * x), g = uint8_t(80 + 3 * y), b = 128;
            f.bgr.at<cv::Vec3b>(int(y), int(x)) = {b, g, r};
            // The camera puts green in the middle and swaps only red and blue between the two
            // orders.
            const uint8_t c[3] = {bgrOrder ? b : r, g, bgrOrder ? r : b};
            for (uint8_t s : c) {
                if (bits == 8) {
                    f.bytes.push_back(s);
                } else {
                    // Two bytes per component, low byte first. RGB12 red 60 becomes 60 << 4 | 1 =
                    // 961 (0x3C1), written as 0xC1, 0x03.
                    const uint16_t w = uint16_t((s << (bits - 8)) | 1);
                    f.bytes.push_back(uint8_t(w));
                    f.bytes.push_back(uint8_t(w >> 8));
                }
            }
        }
    // Every saved image, whatever its depth, is expected to decode to the top 8 bits as BGR.
    f.jpeg = f.tiff = f.bgr;
    f.raw = f.bytes;
    return f;
}

// Uniform luminance and chroma in 4:2:2; uyvy gives the component order.
Frame yuvFrame(bool uyvy) {
    const uint8_t Y = 100, U = 150, V = 90;
    Frame f;
    // 256 four-byte groups, each covering two pixels: 1024 bytes, or two per pixel.
    for (unsigned i = 0; i < kW * kH / 2; ++i) {
        const uint8_t group[4] = {uyvy ? U : Y, uyvy ? Y : U, uyvy ? V : Y, uyvy ? Y : V};
        f.bytes.insert(f.bytes.end(), group, group + 4);
    }
    // BT.601 full range: R = Y + 1.402 (V - 128), G = Y - 0.344 (U - 128) - 0.714 (V - 128), B = Y + 1.772 (U - 128).
    f.bgr = cv::Mat(kH, kW, CV_8UC3, cv::Scalar(139, 120, 47));
    f.jpeg = f.tiff = f.bgr;
    f.raw = f.bytes;
    return f;
}

// One row of the savers' table: a name for traces, the format code handed to the recorder, and a
// builder for the matching frame.
struct FormatCase {
    const char *name;
    int pfnc;
    std::function<Frame()> make;
};

// The first test saves each row in BMP, JPEG, TIFF and RAW.
const FormatCase kFormats[] = {
    {"Mono8", 0x01080001, [] { return monoFrame(8, false); }},
    {"Mono10", 0x01100003, [] { return monoFrame(10, false); }},
    {"Mono12", 0x01100005, [] { return monoFrame(12, false); }},
    {"Mono14", 0x01100025, [] { return monoFrame(14, false); }},
    {"Mono16", 0x01100007, [] { return monoFrame(16, false); }},
    {"Mono10Packed", 0x010C0004, [] { return monoFrame(10, true); }},
    {"Mono12Packed", 0x010C0006, [] { return monoFrame(12, true); }},
    {"BayerGR8", 0x01080008, [] { return bayerFrame("GRBG", 8, false); }},
    {"BayerRG8", 0x01080009, [] { return bayerFrame("RGGB", 8, false); }},
    {"BayerGB8", 0x0108000A, [] { return bayerFrame("GBRG", 8, false); }},
    {"BayerBG8", 0x0108000B, [] { return bayerFrame("BGGR", 8, false); }},
    {"BayerGR10", 0x0110000C, [] { return bayerFrame("GRBG", 10, false); }},
    {"BayerRG10", 0x0110000D, [] { return bayerFrame("RGGB", 10, false); }},
    {"BayerGB10", 0x0110000E, [] { return bayerFrame("GBRG", 10, false); }},
    {"BayerBG10", 0x0110000F, [] { return bayerFrame("BGGR", 10, false); }},
    {"BayerGR12", 0x01100010, [] { return bayerFrame("GRBG", 12, false); }},
    {"BayerRG12", 0x01100011, [] { return bayerFrame("RGGB", 12, false); }},
    {"BayerGB12", 0x01100012, [] { return bayerFrame("GBRG", 12, false); }},
    {"BayerBG12", 0x01100013, [] { return bayerFrame("BGGR", 12, false); }},
    {"BayerGR10Packed", 0x010C0026, [] { return bayerFrame("GRBG", 10, true); }},
    {"BayerRG10Packed", 0x010C0027, [] { return bayerFrame("RGGB", 10, true); }},
    {"BayerGB10Packed", 0x010C0028, [] { return bayerFrame("GBRG", 10, true); }},
    {"BayerBG10Packed", 0x010C0029, [] { return bayerFrame("BGGR", 10, true); }},
    {"BayerGR12Packed", 0x010C002A, [] { return bayerFrame("GRBG", 12, true); }},
    {"BayerRG12Packed", 0x010C002B, [] { return bayerFrame("RGGB", 12, true); }},
    {"BayerGB12Packed", 0x010C002C, [] { return bayerFrame("GBRG", 12, true); }},
    {"BayerBG12Packed", 0x010C002D, [] { return bayerFrame("BGGR", 12, true); }},
    {"YUV422Packed", 0x0210001F, [] { return yuvFrame(true); }},
    {"YUV422_YUYV_Packed", 0x02100032, [] { return yuvFrame(false); }},
    {"RGB8", 0x02180014, [] { return colourFrame(false, 8); }},
    {"BGR8", 0x02180015, [] { return colourFrame(true, 8); }},
    {"RGB10", 0x02300018, [] { return colourFrame(false, 10); }},
    {"BGR10", 0x02300019, [] { return colourFrame(true, 10); }},
    {"RGB12", 0x0230001A, [] { return colourFrame(false, 12); }},
    {"BGR12", 0x0230001B, [] { return colourFrame(true, 12); }},
};

int maxDifference(const cv::Mat &a, const cv::Mat &b) {
    // INT_MAX makes any upper-bound check fail, so a wrong size, depth or channel count can never
    // pass as a small difference.
    if (a.size() != b.size() || a.type() != b.type()) return INT_MAX;
    cv::Mat d;
    cv::absdiff(a, b, d);
    double most = 0;
    // minMaxLoc accepts only single-channel arrays; reshape(1) spreads the channels into columns,
    // so the maximum is taken over every channel.
    cv::minMaxLoc(d.reshape(1), nullptr, &most);
    return int(most);
}

class FilesTest : public RecorderTest {
protected:
    /// Records the frames (one run of their count) and saves them in one format.
    void recordAndSave(unsigned w, unsigned h, const std::vector<std::pair<int, std::vector<uint8_t>>> &frames,
                       const std::string &format, int fps = 10) {
        // The recorder takes the first frame's format, so `frames` must not be empty; later frames
        // may carry other formats.
        CFrameStoring &r = make(w, h, frames.front().first);
        // In frame mode a run of M ends only when frame M + 1 arrives (in the recorder tests, M =
        // 3 ends at frame 4), so after the last frame here the run is normally still open.
        start(0, -1, int(frames.size()));
        for (const auto &[pfnc, bytes] : frames) r.SetImageData(bytes.data(), bytes.size(), w, h, pfnc);
        if (r.IsRecording()) dialog().OnCommand(D::IDC_END_RECORDING);
        // save waits for the save thread, so the files are complete when this returns.
        save(format, fps);
    }
    // Finds the one file with this extension. A wrong count fails the check but still returns a
    // path; none found gives a path that does not exist, so reading it yields empty data rather
    // than a crash.
    std::filesystem::path only(const std::string &extension) {
        std::vector<std::filesystem::path> found;
        for (const auto &e : std::filesystem::directory_iterator(folder_))
            if (e.path().extension() == extension) found.push_back(e.path());
        EXPECT_EQ(found.size(), 1u) << extension;
        return found.empty() ? folder_ / "missing" : found.front();
    }
    // Every loop pass saves into the same folder, and only() needs exactly one file per extension.
    void clearFolder() {
        for (const auto &e : std::filesystem::directory_iterator(folder_)) std::filesystem::remove(e.path());
    }
};

TEST_F(FilesTest, EveryFormatOfTheTableDecodesToItsPixels) {
    for (const FormatCase &c : kFormats) {
        SCOPED_TRACE(c.name);
        const Frame f = c.make();
        for (const char *format : {"BMP", "JPG", "TIFF", "RAW"}) {
            SCOPED_TRACE(format);
            clearFolder();
            recordAndSave(kW, kH, {{c.pfnc, f.bytes}}, format);
            ASSERT_TRUE(logHas("Saving Done")) << dialog().GetLogText();
            const std::string fmt = format;
            if (fmt == "RAW") {
                EXPECT_EQ(readFile(only(".raw")), f.raw);
                continue;
            }
            const std::string ext = fmt == "BMP" ? ".bmp" : fmt == "JPG" ? ".jpg" : ".tif";
            // IMREAD_UNCHANGED keeps 16-bit and one-channel images as they are, so they are
            // compared against f.tiff and f.jpeg without conversion.
            const cv::Mat decoded = cv::imread(only(ext).string(), cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(decoded.empty());
            // YUV rounds in fixed point: one step either way.
            const int exact = c.pfnc >> 24 == 2 && f.raw.size() == size_t(kW) * kH * 2 ? 1 : 0;
            // BMP always expects BGR. A JPEG of a mono format expects grey.
            const cv::Mat &expected = fmt == "BMP" ? f.bgr : fmt == "TIFF" ? f.tiff : f.jpeg;
            EXPECT_LE(maxDifference(decoded, expected), fmt == "JPG" ? kJpegTolerance : exact);
        }
    }
}

TEST_F(FilesTest, BmpHeaderOfATinyMonoFrame) {
    const std::vector<uint8_t> frame = {0, 10, 20, 30, 40, 50, 60, 70};
    recordAndSave(4, 2, {{kMono8, frame}}, "BMP");
    const std::vector<uint8_t> file = readFile(only(".bmp"));
    // The width is 4 pixels × 3 bytes = 12, already a multiple of four, so the two rows take 24
    // bytes with no padding.
    ASSERT_EQ(file.size(), 1102u);  // 14 + 40 + 1024 + 24
    // BMP header fields are little-endian.
    auto u32 = [&](size_t at) { return uint32_t(file[at]) | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24; };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(2), 1102u);
    EXPECT_EQ(u32(10), 1078u);
    EXPECT_EQ(int32_t(u32(22)), -2);  // rows top first
    // This is the low byte of the 16-bit bits-per-pixel field.
    EXPECT_EQ(file[28], 24);
    for (size_t i = 0; i < 8; ++i)
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(file[1078 + 3 * i + c], frame[i]) << i;
}

TEST_F(FilesTest, BmpRowsArePaddedForWidthsThatAreNoMultipleOfFour) {
    std::vector<uint8_t> frame(5 * 3);
    // The largest value is 14 · 16 = 224, so no sample wraps.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 16);
    recordAndSave(5, 3, {{kMono8, frame}}, "BMP");
    const auto path = only(".bmp");
    EXPECT_EQ(std::filesystem::file_size(path), 1078u + 16 * 3);  // 15-byte rows padded to 16
    const cv::Mat decoded = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.type(), CV_8UC3);
    cv::Mat expected;
    // The expectation wraps the camera bytes and widens them to three equal channels, the layout
    // the BMP is expected to decode to.
    cv::cvtColor(cv::Mat(3, 5, CV_8UC1, frame.data()), expected, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(maxDifference(decoded, expected), 0);
}

TEST_F(FilesTest, UnsupportedFormatFailsExceptAsRaw) {
    const int mono10p = 0x010A0046;  // PFNC's own packing, which the savers' table does not hold
    // 32 pixels × 10 bits / 8 = 40 bytes.
    const std::vector<uint8_t> frame(size_t(8 * 4 * 10 / 8), 0x5A);
    for (const char *format : {"BMP", "JPG", "TIFF", "AVI"}) {
        SCOPED_TRACE(format);
        clearFolder();
        recordAndSave(8, 4, {{mono10p, frame}}, format);
        EXPECT_TRUE(logHas("This pixel format is not supported"));
        EXPECT_TRUE(logHas("Fail to save the file."));
        EXPECT_FALSE(logHas("Saving Done"));
        // A refused save leaves no progress, no file, and the dialog enabled again.
        EXPECT_EQ(dialog().GetProgress(), 0);
        EXPECT_TRUE(files().empty());
        EXPECT_TRUE(dialog().IsWindowEnabled());
    }
    clearFolder();
    recordAndSave(8, 4, {{mono10p, frame}}, "RAW");
    EXPECT_TRUE(logHas("Saving Done"));
    // RAW writes the frame's bytes unchanged, even in a format the converters refuse.
    EXPECT_EQ(readFile(only(".raw")), frame);
}

// The scale and rate of the AVI's video stream header.
std::pair<uint32_t, uint32_t> scaleAndRate(const std::vector<uint8_t> &file) {
    const char strh[] = "strh";
    // Looks for the chunk id "strh" only; it does not walk the RIFF tree. The first match is
    // taken.
    auto at = std::search(file.begin(), file.end(), strh, strh + 4);
    if (at == file.end()) return {0, 0};
    // Skips the chunk id and its 4-byte size to reach the header body.
    const size_t p = size_t(at - file.begin()) + 8;
    auto u32 = [&](size_t o) { uint32_t v; std::memcpy(&v, file.data() + p + o, 4); return v; };
    // In the AVI stream header, the scale sits at offset 20 and the rate at 24; rate ÷ scale is
    // frames per second.
    return {u32(20), u32(24)};
}

TEST_F(FilesTest, AviFramesPeriodsAndReadBack) {
    struct Case {
        unsigned w, h;
        int fps;
        uint32_t periodMs;
    } cases[] = {{64, 48, 25, 40}, {33, 17, 30, 33}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        clearFolder();
        std::vector<std::pair<int, std::vector<uint8_t>>> frames;
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> bytes(size_t(c.w) * c.h);
            // Adding i · 40 makes each of the five frames differ, so reordered or repeated frames
            // fail the comparison.
            for (size_t p = 0; p < bytes.size(); ++p) bytes[p] = uint8_t(p * 7 + i * 40);
            frames.push_back({kMono8, bytes});
        }
        recordAndSave(c.w, c.h, frames, "AVI", c.fps);
        ASSERT_TRUE(logHas("Saving Done")) << dialog().GetLogText();
        const auto path = only(".avi");
        EXPECT_EQ(path.filename().string().substr(path.filename().string().size() - 6), "_1.avi");
        EXPECT_EQ(scaleAndRate(readFile(path)), std::make_pair(c.periodMs, 1000u));
        cv::VideoCapture video(path.string());
        ASSERT_TRUE(video.isOpened());
        EXPECT_NEAR(video.get(cv::CAP_PROP_FPS), 1000.0 / c.periodMs, 0.01);
        for (const auto &[pfnc, bytes] : frames) {
            cv::Mat picture;
            ASSERT_TRUE(video.read(picture));
            ASSERT_EQ(picture.cols, int(c.w));
            ASSERT_EQ(picture.rows, int(c.h));
            cv::Mat expected;
            cv::cvtColor(cv::Mat(int(c.h), int(c.w), CV_8UC1, const_cast<uint8_t *>(bytes.data())), expected,
                         cv::COLOR_GRAY2BGR);
            // Each frame, read back and compared with its grey bytes widened to BGR, must match
            // exactly.
            EXPECT_EQ(maxDifference(picture, expected), 0);
        }
        cv::Mat extra;
        // Exactly five frames: the file holds nothing beyond the recorded ones.
        EXPECT_FALSE(video.read(extra));
    }
}

TEST_F(FilesTest, AFailedAviSaveLeavesNoFile) {
    // Records keep their own format: the last frame's cannot be converted.
    const std::vector<uint8_t> mono(8 * 4, 9), mono10p(8 * 4 * 10 / 8, 9);
    // Two frames convert but the third cannot, so the save fails after it has begun writing the
    // file.
    recordAndSave(8, 4, {{kMono8, mono}, {kMono8, mono}, {0x010A0046, mono10p}}, "AVI");
    EXPECT_TRUE(logHas("Fail to save the file."));
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
}

}  // namespace
