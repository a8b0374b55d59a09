// AviWriter: our own RIFF AVI writer in place of the AVIFile service; one uncompressed video stream of DIB frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Result codes of the writer's calls: 0 success, otherwise AVIFile's codes.
constexpr uint32_t AVIERR_OK = 0;
constexpr uint32_t AVIERR_BADFORMAT = 0x80044066;
constexpr uint32_t AVIERR_BADPARAM = 0x8004406A;
constexpr uint32_t AVIERR_BADHANDLE = 0x8004406C;
constexpr uint32_t AVIERR_FILEWRITE = 0x8004406E;
constexpr uint32_t AVIERR_COMPRESSOR = 0x80044070;
constexpr uint32_t AVIERR_USERABORT = 0x800440C6;
constexpr uint32_t AVIERR_ERROR = 0x800440C7;

/// A device-independent bitmap as an AVI video stream stores it: 8 bits per
/// pixel with a colour table, or 24 bits in blue, green, red order; rows
/// bottom first, each padded to a multiple of 4 bytes.
struct AviBitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 24;
    std::vector<uint32_t> colours;  // 0x00RRGGBB, at most 256 entries (8-bit bitmaps)
    std::vector<uint8_t> bits;      // stride() x height bytes

    /// Sizes the bits for a width x height bitmap of bitCount bits (zeroed).
    void create(int32_t w, int32_t h, uint16_t bits);
    uint32_t stride() const { return ((uint32_t(width) * bitCount + 31) / 32) * 4; }
    uint32_t imageBytes() const { return stride() * uint32_t(height > 0 ? height : 0); }
    /// The first byte of a row counted from the top of the picture.
    uint8_t *rowFromTop(int32_t y) { return bits.data() + size_t(height - 1 - y) * stride(); }
};

/// The 40-byte header of a device-independent bitmap, as a BMP file and an
/// AVI stream format carry it.
struct AviBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 8;
    uint32_t biCompression = 0;  // BI_RGB
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

/// An 8-bit bitmap with its header: rows bottom first, each padded to a
/// multiple of 4 bytes, biSizeImage bytes in all.
struct AviDibSection {
    AviBitmapInfoHeader header;
    std::vector<uint8_t> bits;
};

/// One colour of a palette, in the order a logical palette keeps it.
struct AviPaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

/// A logical palette: the colours an 8-bit bitmap's pixel values index.
struct AviPalette {
    uint16_t version = 0x300;
    std::vector<AviPaletteEntry> entries;
};

/// Stream flag: the format may change within the stream.
constexpr uint32_t AVISF_VIDEO_PALCHANGES = 0x10000;

/// Compression options of a stream. Frames are always written uncompressed
/// here (there is no codec choice); the record is accepted as callers fill it.
struct AviCompressOptions {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t keyFrameEvery = 0;
    uint32_t quality = 0;
    uint32_t bytesPerSecond = 0;
    uint32_t flags = 0;
};

/// One AVI file being written. Made by AviOpenWriter and freed by
/// AviCloseWriter; one thread at a time.
struct AviWriter {
    /// What a video stream's header says (scale / rate is the frame period in seconds).
    struct StreamInfo {
        uint32_t flags = 0;  // AVISF_* stream flags
        uint32_t scale = 0;
        uint32_t rate = 1000;
        uint32_t suggestedBufferSize = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    /// The format of the frames of the stream, fixed by its first frame.
    struct StreamFormat {
        uint16_t bitCount = 0;
        std::vector<uint32_t> colours;
        uint32_t imageBytes = 0;
    };
    struct IndexEntry {
        uint32_t offset = 0;  // from the "movi" identifier
        uint32_t size = 0;
    };

    int file = -1;
    uint8_t audioFormat[18] = {};  // no audio: always zero
    int framePeriodMs = 0;
    bool audioStream = false;      // never made
    std::optional<StreamInfo> videoStream;
    std::optional<StreamFormat> compressedStream;  // uncompressed ("DIB ") once the first frame is in
    uint32_t frameCounter = 0;
    uint32_t sampleCounter = 0;
    bool errorFlag = false;

    // Where the file stands: header bytes, frames written and their index.
    uint64_t headerBytes = 0;
    uint64_t fileBytes = 0;
    std::vector<IndexEntry> index;
    std::string path;
};

/// Creates (or truncates) the file at path for a stream of one frame per
/// framePeriodMs milliseconds. Null when the file cannot be created or the
/// period is not positive.
AviWriter *AviOpenWriter(const std::string &path, int framePeriodMs);

/// Checks the bitmap and sets up the video stream. There is no codec dialog
/// and no compressor here: the stream stays uncompressed, as it is without a
/// compressed stream, and the options are not used.
uint32_t AviSetCompression(AviWriter *writer, const AviBitmap *bitmap, const AviCompressOptions *options);

/// Writes the bitmap as the next key frame. The first frame fixes the
/// stream's format; a later frame of another size or depth is refused with
/// AVIERR_BADFORMAT. After any failure every later frame is refused with
/// AVIERR_ERROR. A file that would outgrow the 4 GiB of a RIFF file refuses
/// the frame with AVIERR_FILEWRITE.
uint32_t AviAddFrame(AviWriter *writer, const AviBitmap *bitmap);

/// Writes an 8-bit bitmap as the next key frame, its colour table being the
/// first biClrUsed entries of the palette (all 256 when biClrUsed is 0).
/// AVIERR_BADHANDLE for a null writer; AVIERR_BADPARAM for a null bitmap or
/// palette, a bitmap that is not a complete 8-bit bitmap with its header, or
/// a palette with fewer entries than the colour table needs (the writer stays
/// usable); otherwise as AviAddFrame.
uint32_t AviAddPaletteFrame(AviWriter *writer, const AviDibSection *bitmap, const AviPalette *palette);

/// Completes the file (index and sizes), closes it and frees the writer.
/// AVIERR_BADHANDLE for null; AVIERR_FILEWRITE when completing it failed.
uint32_t AviCloseWriter(AviWriter *writer);
