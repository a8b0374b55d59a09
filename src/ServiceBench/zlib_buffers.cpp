// CompressBuffer and InflateBuffer: the zlib forms of maintenance payloads.
#include <zlib.h>

#include "log_category.h"
#include "servicebench/maintenance_protocol.h"

namespace servicebench {

bool CompressBuffer(const uint8_t *source, uint32_t length, uint8_t *destination, uint32_t *compressed) {
    if (!compressed || (!source && length) || !destination) return false;
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    const uint64_t room = uint64_t(length) + 1024;
    z.next_in = const_cast<uint8_t *>(source);
    z.avail_in = length;
    z.next_out = destination;
    z.avail_out = uInt(room);
    const int rc = deflate(&z, Z_FINISH);
    // Incompressible data grows by about 5 bytes per 16 KiB block: beyond a few MiB it no longer fits in
    // the 1024 bytes of room, and a partial stream must never be sent.
    const bool ended = rc == Z_STREAM_END;
    *compressed = ended ? uint32_t(room - z.avail_out) : 0;
    const bool closed = deflateEnd(&z) == Z_OK;
    if (!ended) {
        LOG(ServiceBench, Warning) << "compression of " << length << " bytes does not fit in " << room;
    }
    return ended && closed;
}

bool InflateBuffer(const uint8_t *source, uint32_t length, uint8_t *destination, uint32_t capacity,
                   uint32_t *inflated) {
    if (!inflated || (!source && length) || (!destination && capacity)) return false;
    *inflated = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        LOG(ServiceBench, Error) << "inflate cannot start";
        return false;
    }
    z.next_in = const_cast<uint8_t *>(source);
    z.avail_in = length;
    z.next_out = destination;
    z.avail_out = capacity;
    // One pass into the whole capacity: the output can never pass it, and a stream that needs more room
    // ends as Z_OK or Z_BUF_ERROR, not as Z_STREAM_END.
    const int rc = inflate(&z, Z_FINISH);
    const uint32_t produced = capacity - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        LOG(ServiceBench, Warning) << "inflate of " << length << " bytes failed (zlib " << rc << ", room "
                                   << capacity << ")";
        return false;
    }
    *inflated = produced;
    return true;
}

}  // namespace servicebench
