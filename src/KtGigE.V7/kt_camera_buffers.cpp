// KtCamera: frame buffers lent to the stream, the pixel-format table, and the geometry features.
#include <algorithm>
#include <cstring>
#include <new>

#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "pixel_formats.h"
#include "sdk_runtime.h"
#include "shared/trace_text.h"

namespace KTSDK {

namespace {
// True unless the node is not implemented (NI) or not available (NA), so read-only and write-only
// nodes both count as available.
bool available(nodemap::INode *node) {
    nodemap::AccessMode m = node->accessMode();
    return m != nodemap::AccessMode::NI && m != nodemap::AccessMode::NA;
}
// Writes the node-map error text to the event log and returns RESULT_ERROR_EXCEPTION, so every
// node failure below surfaces as that one code.
RESULT nodeFailure(const char *function, int line, const shared::Error &e) {
    ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, line, "%s",
                     e.text.c_str());
    return RESULT_ERROR_EXCEPTION;
}
}  // namespace

// Allocates numBuffers frames of one size and announces each to the stream. Announced handles are
// appended to bufferHandles and the frame pointers end up in buffers; DeleteBuffer later revokes
// the handles and frees the frames. A zero width, height or count is rejected before anything is
// allocated.
RESULT KtCamera::CreateBuffer(unsigned width, unsigned height, unsigned bitsPerPixel, unsigned numBuffers,
                              DS_HANDLE stream) {
    constexpr const char *kFn = "KTSDK::KtCamera::CreateBuffer";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        if (width == 0 || height == 0 || numBuffers == 0) return RESULT_ERROR_INVALID_PARAMETER;
        const size_t bytes = detail::frameBytes(width, height, bitsPerPixel);
        std::vector<uint8_t *> array;
        try {
            // The array is filled with nulls first, so if a later new throws, the slots never
            // reached stay null and the cleanup loops can free them or skip them.
            array.assign(numBuffers, nullptr);
            for (unsigned i = 0; i < numBuffers; ++i) {
                array[i] = new uint8_t[bytes];
                BUFFER_HANDLE handle = nullptr;
                // Each frame is announced right after it is allocated. If the announce fails, that
                // frame stays in the array without a handle.
                GC_ERROR err = DSAnnounceBuffer(stream, array[i], bytes, nullptr, &handle);
                if (err != GC_ERR_SUCCESS) {
                    // The handles announced so far stay listed for DeleteBuffer to
                    // revoke; the buffers stay with the array so that nothing the
                    // stream still holds is freed before it is revoked.
                    c.buffers = std::move(array);
                    c.haveBufferArray = true;
                    return ConvertGCErrorToResult(err);
                }
                c.bufferHandles.push_back(handle);
            }
            // The independent-callback copy is sized to one frame. A bad_alloc here reaches the
            // same catch after every frame was already announced.
            if (c.independentCallback) c.callbackCopy.assign(bytes, 0);
        } catch (const std::bad_alloc &e) {
            SDK_LOG(1, kFn, "CreateBuffer - bad_alloc caught : %s\n", e.what());
            // Revoke first: the stream must not keep pointers into freed memory.
            RESULT r = RESULT_ERROR_MEMORY_ALLOCATION;
            // Without a stream the revoke walk is skipped, so the frames are freed below and r
            // stays RESULT_ERROR_MEMORY_ALLOCATION.
            if (stream) {
                for (BUFFER_HANDLE h : c.bufferHandles) {
                    // The walk stops at the first refused revoke, and that handle and every later
                    // one stay listed.
                    if (DSRevokeBuffer(stream, h, nullptr, nullptr) != GC_ERR_SUCCESS) {
                        r = RESULT_ERROR;
                        break;
                    }
                }
                // Handles are dropped only when all of them were revoked, so after a partial
                // revoke DeleteBuffer can try the rest again.
                if (r == RESULT_ERROR_MEMORY_ALLOCATION) c.bufferHandles.clear();
            }
            if (r == RESULT_ERROR) {
                c.buffers = std::move(array);  // still lent: freed by DeleteBuffer after revoking
                c.haveBufferArray = true;
            } else {
                // Slots never reached by new are null, and delete[] on null does nothing.
                for (uint8_t *b : array)
                    delete[] b;
            }
            return r;
        }
        c.buffers = std::move(array);
        c.haveBufferArray = true;
        // bufferBytes is recorded only when every frame was allocated and announced.
        c.bufferBytes = bytes;
        return RESULT_SUCCESS;
    });
}

// Queues the handles in list order. The first refusal stops the walk, leaving the earlier handles
// queued and the later ones not. A null stream gives RESULT_ERROR before anything is queued.
RESULT KtCamera::RearrangeQueue(const std::list<BUFFER_HANDLE> &handles, DS_HANDLE stream) {
    return detail::guardedResult("KTSDK::KtCamera::RearrangeQueue", __LINE__, [&]() -> RESULT {
        if (!stream) return RESULT_ERROR;
        for (BUFFER_HANDLE h : handles) {
            GC_ERROR err = DSQueueBuffer(stream, h);
            if (err != GC_ERR_SUCCESS) return ConvertGCErrorToResult(err);
        }
        return RESULT_SUCCESS;
    });
}

// Tears down in this order: the callback copy, the new-buffer event, the stream handles, then the
// frame memory. Revoking before freeing keeps the stream from holding pointers into freed frames.
// The result is that of the last refused revoke, or success if none was refused.
RESULT KtCamera::DeleteBuffer() {
    constexpr const char *kFn = "KTSDK::KtCamera::DeleteBuffer";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        c.callbackCopy.clear();
        // shrink_to_fit after clear makes the frame-sized copy release its memory, not just become
        // empty.
        c.callbackCopy.shrink_to_fit();
        // The event is unregistered only when filterType is 1. If unregistering fails, the method
        // returns at once, before any buffer is revoked or freed, and the handle is kept.
        if (c.filterType == 1 && c.newBufferEvent) {
            (void)EventFlush(c.newBufferEvent);
            GC_ERROR err = GCUnregisterEvent(c.newBufferEvent, EVENT_NEW_BUFFER);
            if (err != GC_ERR_SUCCESS) return ConvertGCErrorToResult(err);
            c.newBufferEvent = nullptr;
        }
        RESULT result = RESULT_SUCCESS;
        if (c.stream) {
            // A refused revoke does not stop the walk: every buffer is given back that can be.
            for (BUFFER_HANDLE h : c.bufferHandles) {
                void *buffer = nullptr, *user = nullptr;
                GC_ERROR err = DSRevokeBuffer(c.stream, h, &buffer, &user);
                if (err != GC_ERR_SUCCESS) result = ConvertGCErrorToResult(err);
            }
            // The handle list is cleared even when some revokes were refused.
            c.bufferHandles.clear();
        }
        if (c.haveBufferArray) {
            for (uint8_t *b : c.buffers) {
                // Null slots come from a CreateBuffer that failed part way.
                if (!b) continue;
                (void)FormatTraceText(__FILE_NAME__, kFn, __LINE__, 3, "DeleteBuffer - Deleted buffer : %p",
                                      static_cast<void *>(b));
                delete[] b;
            }
            c.buffers.clear();
            c.haveBufferArray = false;
        }
        return result;
    });
}

// Rebuilds the stream for new geometry. It stops grabbing and acquisition (their results are
// ignored) and frees the old buffers. It then announces new ones sized from pixelFormat and writes
// width, height and format to the camera. Last, it queues every handle, registers the new-buffer
// event and restarts. Each step returns at its first failure, which leaves acquisition stopped.
RESULT KtCamera::ChangeBufferFormat(unsigned numBuffers, unsigned width, unsigned height,
                                    PIXEL_FORMAT pixelFormat) {
    return detail::guardedResult("KTSDK::KtCamera::ChangeBufferFormat", __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        (void)DSStopBufferGrabbing(c.stream);
        (void)DSStopAcquisition(c.stream, ACQ_STOP_FLAGS_KILL);
        if (RESULT r = DeleteBuffer(); r != RESULT_SUCCESS) return r;
        // The frame size comes from the requested format's bit count before SetPixelFormat writes
        // that format, so the buffers already fit the new frames.
        if (RESULT r = CreateBuffer(width, height, detail::bitsOfCode(pixelFormat), numBuffers, c.stream);
            r != RESULT_SUCCESS)
            return r;
        if (RESULT r = SetWidth(width); r != RESULT_SUCCESS) return r;
        if (RESULT r = SetHeight(height); r != RESULT_SUCCESS) return r;
        if (RESULT r = SetPixelFormat(pixelFormat); r != RESULT_SUCCESS) return r;
        // numBuffers is updated only after the camera accepted the new geometry, so GetBufferInfo
        // reports the old count if an earlier step failed.
        c.numBuffers = numBuffers;
        if (RESULT r = RearrangeQueue(c.bufferHandles, c.stream); r != RESULT_SUCCESS) return r;
        EVENT_HANDLE ev = nullptr;
        // The new handle replaces newBufferEvent; DeleteBuffer above has already unregistered the
        // old one when filterType is 1.
        GC_ERROR err = GCRegisterEvent(c.stream, EVENT_NEW_BUFFER, &ev);
        if (err != GC_ERR_SUCCESS) return ConvertGCErrorToResult(err);
        c.newBufferEvent = ev;
        return StartAcquisition(c.stream);
    });
}

// The buffer count comes from the cached field, while width, height and format are read from the
// camera on each call. The first failed read returns and leaves the later outputs unwritten.
RESULT KtCamera::GetBufferInfo(unsigned &numBuffers, unsigned &width, unsigned &height,
                               PIXEL_FORMAT &pixelFormat) {
    return detail::guardedResult("KTSDK::KtCamera::GetBufferInfo", __LINE__, [&]() -> RESULT {
        numBuffers = impl_->numBuffers;
        if (RESULT r = GetWidth(&width); r != RESULT_SUCCESS) return r;
        if (RESULT r = GetHeight(&height); r != RESULT_SUCCESS) return r;
        return GetPixelFormat(&pixelFormat);
    });
}

namespace {

// Checks in a fixed order, each with its own code: no node map, null output, missing or
// non-integer node, unavailable node, then a failed read. The int64 value is narrowed to unsigned
// when stored.
RESULT getDimension(nodemap::NodeMap *map, const char *name, unsigned *out, const char *fn) {
    if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
    if (!out) return RESULT_ERROR_INVALID_PARAMETER;
    nodemap::INode *n = map->node(name);
    if (!n || !n->asInteger()) return RESULT_ERROR_XML_NOT_EXIST_NODE;
    if (!available(n)) return RESULT_ERROR;
    auto v = n->asInteger()->value();
    if (!v) return nodeFailure(fn, __LINE__, v.error());
    *out = unsigned(*v);
    return RESULT_SUCCESS;
}

/// Width: multiples of 4 from 4 up; Height: even from 2 up.
RESULT setDimension(nodemap::NodeMap *map, const char *name, unsigned value, unsigned step, RESULT misaligned,
                    const char *fn) {
    // The value is first clamped into the node's range and then checked against step; values below
    // step skip the check. With min 4, max 4096 and step 4, 5000 becomes 4096 and is written. 10
    // stays 10 and returns misaligned, since 10 % 4 is 2. With min 0, 2 stays 2 and is written.
    if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
    nodemap::INode *n = map->node(name);
    if (!n || !n->asInteger()) return RESULT_ERROR_XML_NOT_EXIST_NODE;
    nodemap::IInteger *i = n->asInteger();
    auto lo = i->min(), hi = i->max();
    if (!lo) return nodeFailure(fn, __LINE__, lo.error());
    if (!hi) return nodeFailure(fn, __LINE__, hi.error());
    // std::max(*lo, *hi) keeps the upper bound from falling below the lower, which std::clamp
    // requires.
    int64_t v = std::clamp<int64_t>(int64_t(value), *lo, std::max(*lo, *hi));
    if (v >= int64_t(step) && v % step != 0) return misaligned;
    // Read-only is tested after alignment, so a misaligned value on a read-only node reports
    // misaligned.
    if (n->accessMode() == nodemap::AccessMode::RO) return RESULT_ERROR_KTCAMERA_READ_ONLY;
    nodemap::Status s = i->setValue(v, true);
    if (!s) return nodeFailure(fn, __LINE__, s.error());
    return RESULT_SUCCESS;
}

}  // namespace

RESULT KtCamera::GetWidth(unsigned *width) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetWidth";
    return detail::guardedResult(kFn, __LINE__,
                                 [&] { return getDimension(impl_->nodeMap.get(), "Width", width, kFn); });
}

RESULT KtCamera::GetHeight(unsigned *height) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetHeight";
    return detail::guardedResult(kFn, __LINE__,
                                 [&] { return getDimension(impl_->nodeMap.get(), "Height", height, kFn); });
}

RESULT KtCamera::SetWidth(unsigned width) {
    constexpr const char *kFn = "KTSDK::KtCamera::SetWidth";
    return detail::guardedResult(kFn, __LINE__, [&] {
        return setDimension(impl_->nodeMap.get(), "Width", width, 4, RESULT_ERROR_KTCAMERA_IMAGE_NOT4DIVIDE,
                            kFn);
    });
}

RESULT KtCamera::SetHeight(unsigned height) {
    constexpr const char *kFn = "KTSDK::KtCamera::SetHeight";
    return detail::guardedResult(kFn, __LINE__, [&] {
        return setDimension(impl_->nodeMap.get(), "Height", height, 2, RESULT_ERROR_KTCAMERA_IMAGE_NOT2DIVIDE,
                            kFn);
    });
}

RESULT KtCamera::GetPixelFormat(PIXEL_FORMAT *pixelFormat) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetPixelFormat";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) {
            SDK_LOG(1, kFn, "pNodeMap is NULL");
            return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        }
        if (!pixelFormat) {
            SDK_LOG(1, kFn, "pPixelFormat is NULL");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        nodemap::INode *n = map->node("PixelFormat");
        if (!n || !n->asEnumeration()) {
            SDK_LOG(1, kFn, "_GetNode(\"PixelFormat\") is NULL");
            return RESULT_ERROR_XML_NOT_EXIST_NODE;
        }
        auto v = n->asEnumeration()->intValue();
        if (!v) return nodeFailure(kFn, __LINE__, v.error());
        // An enumeration value whose low 32 bits are all ones is rejected rather than stored as a
        // format code.
        if (uint32_t(*v) == 0xFFFFFFFFu) {
            SDK_LOG(1, kFn, "nPixelFormat is -1");
            return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        }
        *pixelFormat = uint32_t(*v);
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::SetPixelFormat(PIXEL_FORMAT pixelFormat) {
    constexpr const char *kFn = "KTSDK::KtCamera::SetPixelFormat";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        // A code missing from the format table is rejected before the camera is touched.
        if (!detail::pixelFormatByCode(pixelFormat)) return RESULT_ERROR;
        nodemap::INode *n = map->node("PixelFormat");
        if (!n || !n->asEnumeration()) return RESULT_ERROR_INVALID_HANDLE;
        if (!available(n)) return RESULT_ERROR;
        // The availability test lets read-only nodes through, so read-only gets its own code here.
        if (n->accessMode() == nodemap::AccessMode::RO) return RESULT_ERROR_KTCAMERA_READ_ONLY;
        nodemap::Status s = n->asEnumeration()->setIntValue(int64_t(pixelFormat), true);
        if (!s) return nodeFailure(kFn, __LINE__, s.error());
        return RESULT_SUCCESS;
    });
}

// Runs outside the exception guard. It looks the name up only in the format table, never the
// camera, and writes code only on a match.
RESULT KtCamera::GetPixelFormatFromString(const std::string &name, unsigned *code) {
    if (!code) return RESULT_ERROR_INVALID_PARAMETER;
    const detail::PixelFormatEntry *e = detail::pixelFormatByName(name);
    if (!e) return RESULT_ERROR;
    *code = e->code;
    return RESULT_SUCCESS;
}

RESULT KtCamera::GetPixelFormatName(PIXEL_FORMAT code, std::string *name) {
    return detail::guardedResult("KTSDK::KtCamera::GetPixelFormatName", __LINE__, [&]() -> RESULT {
        const detail::PixelFormatEntry *e = detail::pixelFormatByCode(code);
        // An unknown code and a null output both give RESULT_ERROR_EXCEPTION.
        if (!e || !name) return RESULT_ERROR_EXCEPTION;
        *name = e->name;
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GetPixelSizeTypeNum(unsigned *count) {
    return detail::guardedResult("KTSDK::KtCamera::GetPixelSizeTypeNum", __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        if (!count) return RESULT_ERROR_INVALID_PARAMETER;
        nodemap::INode *n = map->node("PixelSize");
        if (!n || !n->asEnumeration()) return RESULT_ERROR_XML_NOT_EXIST_NODE;
        if (!available(n)) return RESULT_ERROR;
        *count = unsigned(n->asEnumeration()->entries().size());
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GetPixelSizeType(unsigned index, unsigned *value) {
    return detail::guardedResult("KTSDK::KtCamera::GetPixelSizeType", __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        nodemap::INode *n = map ? map->node("PixelSize") : nullptr;
        if (!value || !n || !n->asEnumeration()) return RESULT_ERROR;
        // position counts available entries only. With entries A, B (unavailable) and C, index 1
        // yields C. An index past the last available entry leaves *value unwritten and still
        // returns success.
        unsigned position = 0;
        for (nodemap::IEnumEntry *e : n->asEnumeration()->entries()) {
            if (!available(&e->node())) continue;
            if (position++ == index) {
                *value = uint32_t(e->value());
                break;
            }
        }
        return RESULT_SUCCESS;
    });
}

// Each candidate index is found by a fresh walk of the entries, so the search is quadratic in the
// entry count. *valid stays unwritten if the count cannot be read, and is otherwise 0 unless a
// match is found.
RESULT KtCamera::IsValidPixelSize(unsigned value, int *valid) {
    return detail::guardedResult("KTSDK::KtCamera::IsValidPixelSize", __LINE__, [&]() -> RESULT {
        if (!valid) return RESULT_ERROR_INVALID_PARAMETER;
        unsigned count = 0;
        if (RESULT r = GetPixelSizeTypeNum(&count); r != RESULT_SUCCESS) return r;
        *valid = 0;
        for (unsigned i = 0; i < count; ++i) {
            // Entries past the available ones leave the value as it was.
            unsigned v = ~value;
            if (GetPixelSizeType(i, &v) == RESULT_SUCCESS && v == value) {
                *valid = 1;
                return RESULT_SUCCESS;
            }
        }
        return RESULT_SUCCESS;
    });
}

}  // namespace KTSDK
