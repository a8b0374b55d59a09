// CSaveBmp: BGR8 conversion, and BMP files with rows padded to four bytes as the format requires.
#include "save_bmp.h"

#include <cstring>

#include "file_output.h"
#include "frame_convert.h"

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
// 256 four-byte entries sit between the headers and the pixels even though pixels are 24-bit, so
// the pixel offset must count them.
constexpr uint32_t kColourTableBytes = 256 * 4;
constexpr uint32_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kColourTableBytes;  // 1078

// Writes low byte first whatever the host's byte order is, as BMP fields require.
void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The information header and the grey colour table; heightField is written as given.
void buildHeaderBlock(std::vector<uint8_t> &block, unsigned width, int32_t heightField) {
    // assign zero-fills the block, so fields never set here, such as compression and resolution,
    // stay 0.
    block.assign(kInfoHeaderBytes + kColourTableBytes, 0);
    uint8_t *h = block.data();
    put32(h, kInfoHeaderBytes);
    put32(h + 4, width);
    // A negative height is stored as its two's-complement bits; for example, −480 is written as
    // 0xFFFFFE20.
    put32(h + 8, uint32_t(heightField));
    put16(h + 12, 1);
    put16(h + 14, 24);
    put32(h + 32, 256);  // colours used
    for (int i = 0; i < 256; ++i) {
        uint8_t *entry = h + kInfoHeaderBytes + 4 * i;
        // Blue, green and red all equal i, giving a grey ramp; the fourth byte stays 0.
        entry[0] = entry[1] = entry[2] = uint8_t(i);
    }
}

}  // namespace

CSaveBmp::CSaveBmp(std::string folder, unsigned width, unsigned height, int pixelFormat)
    : ISave(std::move(folder), width, height, pixelFormat) {
    buildHeaderBlock(m_headerBlock, width, int32_t(height));
}

CSaveBmp::~CSaveBmp() = default;

// Rebuilds the header and sizes the output at width × height × 3 from the current members. A null
// buffer or an unconvertible format reports the unsupported-format text and empties both buffers.
bool CSaveBmp::convert(const void *buffer) {
    buildHeaderBlock(m_headerBlock, m_unWidth, int32_t(m_unHeight));
    m_converted.assign(size_t(m_unWidth) * m_unHeight * 3, 0);
    if (buffer && framestor::convertToBgr8(static_cast<const uint8_t *>(buffer), m_unWidth, m_unHeight,
                                           m_nPixelFormat, m_converted.data(), m_unpack))
        return true;
    report(kUnsupportedFormatText);
    m_converted = {};
    m_unpack = {};
    return false;
}

int CSaveBmp::Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) {
    m_unWidth = width;
    m_unHeight = height;
    m_nPixelFormat = pixelFormat;
    if (!convert(buffer)) return 0;

    const uint32_t rowBytes = width * 3;
    // Rounds up to a multiple of four: width 641 gives 1923 bytes per row and a stride of 1924,
    // while width 640 gives 1920 for both.
    const uint32_t stride = (rowBytes + 3) & ~3u;
    // For example, 640 × 480 gives 1078 + 1920 × 480 = 922678 bytes.
    const uint32_t fileBytes = kPixelOffset + stride * height;
    // The remaining file header bytes, including the reserved fields, are zero.
    uint8_t fileHeader[kFileHeaderBytes] = {'B', 'M'};
    put32(fileHeader + 2, fileBytes);
    put32(fileHeader + 10, kPixelOffset);
    // Rows top first: the height is stored negated.
    buildHeaderBlock(m_headerBlock, width, -int32_t(height));

    // Rows are padded to four bytes: the file's row stride.
    const uint8_t *rows = m_converted.data();
    // The padded copy is made only when the stride differs; otherwise the converted rows are
    // written as they are.
    if (stride != rowBytes) {
        m_padded.assign(size_t(stride) * height, 0);
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(m_padded.data() + size_t(y) * stride, m_converted.data() + size_t(y) * rowBytes, rowBytes);
        rows = m_padded.data();
    }
    // writeFileBlocks writes the three blocks in order; reportFailure turns an empty result into 1
    // and any other text into a log line and 0.
    return reportFailure(framestor::writeFileBlocks(
        pathOf(name), {std::span<const uint8_t>(fileHeader), std::span<const uint8_t>(m_headerBlock),
                       std::span<const uint8_t>(rows, size_t(stride) * height)}));
}
