// AviWriter: RIFF AVI 1.0 files with one uncompressed video stream, an idx1 index and sizes completed at close.
#include "shared/avi_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// kAvifHasIndex tells readers the main header has an idx1 index; kAviifKeyFrame is set on every
// index entry.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyFrame = 0x10;
// A RIFF file counts its size in 32 bits.
constexpr uint64_t kRiffLimit = 0xFFFFFFFFull;

// Packs four characters little-endian, so fourcc("RIFF") lands in the file as the bytes R, I, F, F
// in that order.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Little-endian byte builder. patch32 overwrites a value already written, which is how the RIFF
// size is filled in once the block length is known.
class Bytes {
public:
    void u16(uint16_t v) {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void cc(const char (&s)[5]) { u32(fourcc(s)); }
    size_t size() const { return out_.size(); }
    const uint8_t *data() const { return out_.data(); }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[at + i] = uint8_t(v >> (8 * i));
    }

private:
    std::vector<uint8_t> out_;
};

// Writes at an absolute offset with pwrite, so the file position is never used. It retries after
// EINTR, continues after short writes, and fails on any other error or a zero-byte write.
bool writeAll(int fd, const void *data, size_t size, off_t at) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

// Accepts 8- or 24-bit bitmaps with at most 256 colours and at least imageBytes of pixels; bytes
// beyond that are ignored.
bool validBitmap(const AviBitmap *bitmap) {
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return false;
    if (bitmap->bitCount != 8 && bitmap->bitCount != 24) return false;
    if (bitmap->colours.size() > 256) return false;
    return bitmap->bits.size() >= bitmap->imageBytes();
}

// The header block up to and including the "movi" identifier: its size only
// depends on the colour table, so the block written with the first frame is
// rewritten in place with the final counts at close.
Bytes headerBlock(const AviWriter &w, uint64_t moviBytes) {
    Bytes b;
    const bool stream = w.videoStream && w.compressedStream;
    const uint32_t frames = w.frameCounter;
    const uint32_t colours = stream ? uint32_t(w.compressedStream->colours.size()) : 0;
    // strf is a 40-byte bitmap header plus 4 bytes per colour. With 256 colours that makes 1064
    // bytes, strl 4 + 64 + 1072 = 1140, and hdrl 4 + 64 + 1148 = 1216.
    const uint32_t strfBytes = 40 + 4 * colours;
    const uint32_t strlBytes = 4 + (8 + 56) + (8 + strfBytes);
    const uint32_t hdrlBytes = 4 + (8 + 56) + (stream ? 8 + strlBytes : 0);
    // Counts the idx1 header plus 16 bytes per frame, so the RIFF size already covers the index
    // that close appends.
    const uint64_t indexBytes = 8 + 16ull * w.index.size();

    b.cc("RIFF");
    size_t riffSizeAt = b.size();
    b.u32(0);
    b.cc("AVI ");
    b.cc("LIST");
    b.u32(hdrlBytes);
    b.cc("hdrl");
    b.cc("avih");
    b.u32(56);
    // The period is in milliseconds. avih wants microseconds per frame, and bytes per second is
    // frame bytes times frames per second: a 1,310,720-byte frame every 10 ms gives 131,072,000.
    const uint32_t period = uint32_t(w.framePeriodMs);
    const uint32_t frameBytes = stream ? w.compressedStream->imageBytes : 0;
    b.u32(period * 1000);                                              // microseconds per frame
    b.u32(period ? uint32_t(uint64_t(frameBytes) * 1000 / period) : 0);  // bytes per second
    b.u32(0);
    b.u32(kAvifHasIndex);
    b.u32(frames);
    b.u32(0);
    b.u32(stream ? 1 : 0);
    b.u32(frameBytes);
    b.u32(stream ? uint32_t(w.videoStream->width) : 0);
    b.u32(stream ? uint32_t(w.videoStream->height) : 0);
    for (int i = 0; i < 4; ++i) b.u32(0);
    if (stream) {
        const AviWriter::StreamInfo &info = *w.videoStream;
        b.cc("LIST");
        b.u32(strlBytes);
        b.cc("strl");
        b.cc("strh");
        b.u32(56);
        b.cc("vids");
        b.cc("DIB ");
        b.u32(info.flags);
        b.u16(0);   // priority
        b.u16(0);   // language
        b.u32(0);   // initial frames
        // The frame rate is rate / scale: a period of 10 ms gives 1000 / 10 = 100 frames a second.
        b.u32(info.scale);
        b.u32(info.rate);
        b.u32(0);   // start
        b.u32(frames);
        b.u32(info.suggestedBufferSize);
        b.u32(0);   // quality
        b.u32(0);   // sample size
        b.u16(0);
        b.u16(0);
        b.u16(uint16_t(info.width));
        b.u16(uint16_t(info.height));
        b.cc("strf");
        b.u32(strfBytes);
        b.u32(40);
        b.u32(uint32_t(info.width));
        b.u32(uint32_t(info.height));
        b.u16(1);
        b.u16(w.compressedStream->bitCount);
        b.u32(0);   // BI_RGB
        b.u32(w.compressedStream->imageBytes);
        b.u32(0);
        b.u32(0);
        b.u32(colours);
        b.u32(0);
        // Colours held as 0x00RRGGBB and written little-endian land in the file as blue, green,
        // red, zero.
        for (uint32_t c : w.compressedStream->colours) b.u32(c & 0x00FFFFFF);
    }
    b.cc("LIST");
    b.u32(uint32_t(4 + moviBytes));
    b.cc("movi");
    // The RIFF size counts everything after its own 8-byte head: the rest of this block, the movi
    // data and the index.
    b.patch32(riffSizeAt, uint32_t(b.size() - 8 + moviBytes + indexBytes));
    return b;
}

// Marks the writer failed, so every later add or compression call returns AVIERR_ERROR; the code
// passed in is what the caller gets now.
uint32_t fail(AviWriter *w, uint32_t code) {
    w->errorFlag = true;
    return code;
}

// The stream geometry and buffer size come from the first bitmap seen, whether through
// AviSetCompression or a first frame; later calls leave them as they are.
void ensureVideoStream(AviWriter *w, const AviBitmap &bitmap) {
    if (w->videoStream) return;
    AviWriter::StreamInfo info;
    info.scale = uint32_t(w->framePeriodMs);
    info.rate = 1000;
    info.suggestedBufferSize = bitmap.imageBytes();
    info.width = bitmap.width;
    info.height = bitmap.height;
    w->videoStream = info;
}

}  // namespace

void AviBitmap::create(int32_t w, int32_t h, uint16_t bitsPerPixel) {
    width = w;
    height = h;
    bitCount = bitsPerPixel;
    bits.assign(imageBytes(), 0);
}

// An existing file is truncated. Nothing is written until the first frame, so a writer closed with
// no frames gets only the header and an empty index.
AviWriter *AviOpenWriter(const std::string &path, int framePeriodMs) {
    if (path.empty() || framePeriodMs <= 0) return nullptr;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    auto *w = new AviWriter;
    w->file = fd;
    w->framePeriodMs = framePeriodMs;
    w->path = path;
    return w;
}

uint32_t AviSetCompression(AviWriter *writer, const AviBitmap *bitmap, const AviCompressOptions *) {
    if (!writer) return AVIERR_BADHANDLE;
    if (!validBitmap(bitmap)) return AVIERR_BADPARAM;
    if (writer->errorFlag) return AVIERR_ERROR;
    // One format per file: once the first frame has fixed it, a later compression call is refused.
    if (writer->compressedStream) return AVIERR_COMPRESSOR;
    ensureVideoStream(writer, *bitmap);
    return AVIERR_OK;
}

uint32_t AviAddFrame(AviWriter *writer, const AviBitmap *bitmap) {
    if (!writer) return AVIERR_BADHANDLE;
    if (!validBitmap(bitmap)) return AVIERR_BADPARAM;
    if (writer->errorFlag) return AVIERR_ERROR;
    ensureVideoStream(writer, *bitmap);
    // The first frame fixes the bit count, colour table and frame size, and writes the header at
    // offset 0; frames then follow from headerBytes.
    if (!writer->compressedStream) {
        AviWriter::StreamFormat format;
        format.bitCount = bitmap->bitCount;
        format.colours = bitmap->colours;
        format.imageBytes = bitmap->imageBytes();
        writer->compressedStream = format;
        Bytes header = headerBlock(*writer, 0);
        if (!writeAll(writer->file, header.data(), header.size(), 0)) return fail(writer, AVIERR_FILEWRITE);
        writer->headerBytes = header.size();
        writer->fileBytes = header.size();
    }
    const AviWriter::StreamFormat &format = *writer->compressedStream;
    // Every later frame must match the first in size and bit count; otherwise the writer fails for
    // good.
    if (bitmap->width != writer->videoStream->width || bitmap->height != writer->videoStream->height ||
        bitmap->bitCount != format.bitCount)
        return fail(writer, AVIERR_BADFORMAT);

    const uint32_t size = format.imageBytes;
    // A chunk is an 8-byte head plus the pixels, padded to an even length.
    const uint64_t chunk = 8 + uint64_t(size) + (size & 1);
    const uint64_t indexAfter = 8 + 16ull * (writer->index.size() + 1);
    // Refuses any frame that would push the file past the 32-bit RIFF size, counting the index
    // still to come; the writer is then failed.
    if (writer->fileBytes + chunk + indexAfter > kRiffLimit) return fail(writer, AVIERR_FILEWRITE);

    uint8_t head[8];
    const uint32_t id = fourcc("00db");
    std::memcpy(head, &id, 4);
    std::memcpy(head + 4, &size, 4);
    off_t at = off_t(writer->fileBytes);
    if (!writeAll(writer->file, head, 8, at) || !writeAll(writer->file, bitmap->bits.data(), size, at + 8))
        return fail(writer, AVIERR_FILEWRITE);
    if (size & 1) {
        const uint8_t pad = 0;
        if (!writeAll(writer->file, &pad, 1, at + 8 + size)) return fail(writer, AVIERR_FILEWRITE);
    }
    // idx1 offsets count from the "movi" identifier, four bytes before the first chunk.
    writer->index.push_back({uint32_t(writer->fileBytes - (writer->headerBytes - 4)), size});
    writer->fileBytes += chunk;
    ++writer->frameCounter;
    return AVIERR_OK;
}

uint32_t AviAddPaletteFrame(AviWriter *writer, const AviDibSection *bitmap, const AviPalette *palette) {
    if (!writer) return AVIERR_BADHANDLE;
    if (!bitmap || !palette) return AVIERR_BADPARAM;
    const AviBitmapInfoHeader &h = bitmap->header;
    // Only a bottom-up, uncompressed 8-bit bitmap whose header agrees with
    // its bits can be written as it is.
    AviBitmap frame;
    if (h.biSize != 40 || h.biWidth <= 0 || h.biHeight <= 0 || h.biPlanes != 1 || h.biBitCount != 8 ||
        h.biCompression != 0 || h.biClrUsed > 256)
        return AVIERR_BADPARAM;
    frame.width = h.biWidth;
    frame.height = h.biHeight;
    frame.bitCount = 8;
    if (h.biSizeImage != frame.imageBytes() || bitmap->bits.size() < h.biSizeImage) return AVIERR_BADPARAM;
    // biClrUsed 0 means a full 256-colour table, and the palette must hold at least that many
    // entries.
    const uint32_t colours = h.biClrUsed ? h.biClrUsed : 256;
    if (palette->entries.size() < colours) return AVIERR_BADPARAM;
    if (writer->errorFlag) return AVIERR_ERROR;
    frame.colours.reserve(colours);
    for (uint32_t i = 0; i < colours; ++i) {
        const AviPaletteEntry &e = palette->entries[i];
        // Palette entries become 0x00RRGGBB, the form headerBlock writes out.
        frame.colours.push_back(uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue);
    }
    frame.bits.assign(bitmap->bits.begin(), bitmap->bits.begin() + h.biSizeImage);
    // The palette-changes flag is set only when this frame starts the stream; a stream already
    // begun by an earlier call keeps its flags.
    if (!writer->videoStream) {
        ensureVideoStream(writer, frame);
        writer->videoStream->flags = AVISF_VIDEO_PALCHANGES;
    }
    return AviAddFrame(writer, &frame);
}

uint32_t AviCloseWriter(AviWriter *writer) {
    if (!writer) return AVIERR_BADHANDLE;
    uint32_t result = AVIERR_OK;
    if (writer->file >= 0) {
        // The movi bytes are everything after the header; with no frames this is 0.
        const uint64_t moviBytes = writer->fileBytes > writer->headerBytes ? writer->fileBytes - writer->headerBytes : 0;
        Bytes header = headerBlock(*writer, moviBytes);
        Bytes index;
        index.cc("idx1");
        index.u32(uint32_t(16 * writer->index.size()));
        for (const AviWriter::IndexEntry &e : writer->index) {
            index.cc("00db");
            index.u32(kAviifKeyFrame);
            index.u32(e.offset);
            index.u32(e.size);
        }
        // The index goes right after the last frame, or after the header when no frame was
        // written, and the file is cut off just past it.
        const uint64_t end = writer->headerBytes ? writer->fileBytes : header.size();
        if (!writeAll(writer->file, header.data(), header.size(), 0) ||
            !writeAll(writer->file, index.data(), index.size(), off_t(end)) ||
            ftruncate(writer->file, off_t(end + index.size())) != 0)
            result = AVIERR_FILEWRITE;
        // A failed close also reports AVIERR_FILEWRITE. The writer is deleted whatever the result,
        // so the handle must not be used afterwards.
        if (::close(writer->file) != 0) result = AVIERR_FILEWRITE;
    }
    delete writer;
    return result;
}
