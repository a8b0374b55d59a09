// LoadBitmapAndPalette, MakeAviFromBitmaps: BMP files into the RIFF AVI writer.
#include "bitmap_avi.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr int kPaletteEntries = 256;
constexpr int kFramePeriodMs = 100;
// The BMP file header is 14 bytes, and the info header starts right after it.
constexpr size_t kFileHeaderBytes = 14;

// Little-endian reads, taken byte by byte.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Six levels a channel (216 colours) and the rest black: the colours any
// picture of more than 8 bits a pixel is drawn with.
AviPalette colourCube() {
    // Entry i holds levels i/36, i/6%6 and i%6 in steps of 51. For example, 215 gives
    // (255,255,255). Entries 216 to 255 keep their default values.
    AviPalette p;
    p.entries.resize(kPaletteEntries);
    for (int i = 0; i < 216; ++i) {
        p.entries[i].red = uint8_t((i / 36) * 51);
        p.entries[i].green = uint8_t((i / 6 % 6) * 51);
        p.entries[i].blue = uint8_t((i % 6) * 51);
    }
    return p;
}

uint8_t cubeIndex(uint8_t r, uint8_t g, uint8_t b) {
    // Each channel is rounded to the nearest of the six levels. For example, (255,0,128) gives
    // levels 5, 0 and 3, which is index 183.
    auto level = [](uint8_t v) { return (v + 25) / 51; };
    return uint8_t(level(r) * 36 + level(g) * 6 + level(b));
}

}  // namespace

int LoadBitmapAndPalette(const std::string &path, AviDibSection &bitmap, AviPalette &palette) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file must hold the 14-byte file header plus a 40-byte info header and start with "BM".
    if (file.size() < kFileHeaderBytes + 40 || file[0] != 'B' || file[1] != 'M') return 0;
    const uint8_t *h = file.data() + kFileHeaderBytes;
    const uint32_t pixelsAt = le32(file.data() + 10);
    const uint32_t headerBytes = le32(h);
    const int32_t width = int32_t(le32(h + 4));
    const int32_t rawHeight = int32_t(le32(h + 8));
    const uint16_t bitCount = le16(h + 14);
    const uint32_t compression = le32(h + 16);
    uint32_t clrUsed = le32(h + 32);
    // There must be one plane and no compression.
    if (headerBytes < 40 || le16(h + 12) != 1 || compression != 0) return 0;
    if (bitCount != 8 && bitCount != 24 && bitCount != 32) return 0;
    // A negative height marks rows stored top first. Both sides are limited to 32768.
    if (width <= 0 || width > 0x8000 || rawHeight == 0 || rawHeight < -0x8000 || rawHeight > 0x8000) return 0;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    // Source rows are padded to 4 bytes. For example, width 3 at 24 bits gives 12 bytes.
    const size_t srcStride = ((size_t(width) * bitCount + 31) / 32) * 4;
    // Both checks are written with a subtraction, so an oversized offset cannot wrap around.
    if (pixelsAt > file.size() || file.size() - pixelsAt < srcStride * size_t(height)) return 0;

    AviDibSection out;
    out.header.biWidth = width;
    out.header.biHeight = height;
    out.header.biBitCount = 8;
    // Output rows are one byte a pixel, padded to 4. For example, width 5 gives 8.
    const size_t stride = ((size_t(width) + 3) / 4) * 4;
    out.header.biSizeImage = uint32_t(stride * size_t(height));
    out.header.biClrUsed = kPaletteEntries;
    out.bits.assign(out.header.biSizeImage, 0);
    AviPalette pal;
    // Rows bottom first, as the bitmap keeps them.
    auto srcRow = [&](int32_t bottomUpRow) {
        const int32_t fileRow = topDown ? height - 1 - bottomUpRow : bottomUpRow;
        return file.data() + pixelsAt + size_t(fileRow) * srcStride;
    };
    if (bitCount == 8) {
        // A count of 0 or more than 256 means a full table of 256.
        if (clrUsed == 0 || clrUsed > kPaletteEntries) clrUsed = kPaletteEntries;
        // The colour table follows the info header at its own stated size, so larger headers are
        // skipped over.
        const size_t tableAt = kFileHeaderBytes + headerBytes;
        if (tableAt > file.size()) return 0;
        const size_t available = (file.size() - tableAt) / 4;
        pal.entries.resize(kPaletteEntries);
        // Only the entries the file actually holds are copied, and the rest keep their default
        // values.
        for (size_t i = 0; i < clrUsed && i < available; ++i) {
            const uint8_t *q = file.data() + tableAt + 4 * i;  // blue, green, red, reserved
            pal.entries[i] = {q[2], q[1], q[0], 0};
        }
        // Each row copies width bytes, and the padding keeps the zeros it was filled with.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(out.bits.data() + size_t(y) * stride, srcRow(y), size_t(width));
    } else {
        pal = colourCube();
        // The step is 3 bytes for 24-bit files and 4 for 32-bit files. Pixels are stored blue,
        // green, red, which is why s[2] is red.
        const size_t step = bitCount / 8;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *s = srcRow(y);
            uint8_t *d = out.bits.data() + size_t(y) * stride;
            for (int32_t x = 0; x < width; ++x, s += step)
                d[x] = cubeIndex(s[2], s[1], s[0]);
        }
    }
    // The outputs are assigned only here, so every early return leaves them as they were.
    bitmap = std::move(out);
    palette = std::move(pal);
    return 1;
}

std::string AviPathForBitmaps(const std::string &firstPath) {
    // For example, "run/a.bmp" gives "run/a.avi", and a path without a dot gives ".avi".
    const size_t dot = firstPath.rfind('.');
    return (dot == std::string::npos ? std::string() : firstPath.substr(0, dot)) + ".avi";
}

int MakeAviFromBitmaps(const std::vector<std::string> &paths) {
    if (paths.empty()) return 0;
    const std::string aviPath = AviPathForBitmaps(paths.front());
    AviWriter *writer = AviOpenWriter(aviPath, kFramePeriodMs);
    if (!writer) return 0;
    uint32_t written = 0;
    for (const std::string &path : paths) {
        AviDibSection bitmap;
        AviPalette palette;
        // A file that does not load adds no frame and is skipped.
        if (!LoadBitmapAndPalette(path, bitmap, palette)) continue;
        // After a failed write the writer refuses the rest; the loop goes on
        // so that every file is still looked at once.
        if (AviAddPaletteFrame(writer, &bitmap, &palette) == AVIERR_OK) ++written;
    }
    // The writer is closed in every case, even when no frame was written.
    const uint32_t closed = AviCloseWriter(writer);
    if (written == 0 || closed != AVIERR_OK) {
        // A file without a frame (or left incomplete) is no video.
        std::remove(aviPath.c_str());
        return 0;
    }
    return 1;
}
