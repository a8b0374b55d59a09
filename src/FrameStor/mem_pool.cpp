// CMemPool: sizing, zero-filled allocation and the in-order hand-out of frame slices.
#include "mem_pool.h"

#include <cstdlib>
#include <cstring>

#include "memory_status.h"

int64_t CMemPool::ConfiguredCapBytes() {
    const char *text = std::getenv("QUILLON_FRAMESTOR_POOL_MB");
    if (!text || !*text) return -1;
    char *end = nullptr;
    double mb = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(mb > 0.0) || mb > 1e12) return -1;
    return int64_t(mb * 1024.0 * 1024.0);
}

std::unique_ptr<CMemPool> CMemPool::CreateSized(int64_t bytes) {
    if (bytes < 0) return nullptr;
    // malloc(0) may give null; a pool of 0 bytes still exists and hands out nothing.
    void *block = std::malloc(size_t(bytes > 0 ? bytes : 1));
    if (!block) return nullptr;
    // Touch every page now, so that a run never waits for memory the system
    // would otherwise commit frame by frame. The barrier keeps the compiler
    // from turning malloc and memset into calloc, whose zero pages are not
    // committed until first written.
    asm volatile("" : : "r"(block) : "memory");
    std::memset(block, 0, size_t(bytes > 0 ? bytes : 1));
    std::unique_ptr<CMemPool> pool(new CMemPool);
    pool->_pBaseMem = static_cast<uint8_t *>(block);
    pool->__n64MemTotalSize = bytes;
    return pool;
}

std::unique_ptr<CMemPool> CMemPool::Create() {
    uint64_t available = 0;
    if (auto status = framestor::readMemoryStatus()) available = status->availablePhysical;
    int64_t size = int64_t(double(available) * 0.8);
    const int64_t cap = ConfiguredCapBytes();
    if (cap >= 0 && size > cap) size = cap;
    for (;;) {
        if (auto pool = CreateSized(size)) return pool;
        size = int64_t(double(size) * 0.8);
        if (size < kMinimumRetryBytes) return nullptr;
    }
}

CMemPool::~CMemPool() { std::free(_pBaseMem); }

int CMemPool::eGetMem(void **_pMem, int64_t _n64Size) {
    if (!_pBaseMem) return kBaseNull;
    if (!_pMem) return kParameterNull;
    if (_n64Size < 0 || __n64MemTotalSize < __n64MemIndex + _n64Size) return kOutOfMemory;
    *_pMem = _pBaseMem + __n64MemIndex;
    __n64MemIndex += _n64Size;
    return kSuccess;
}

const char *CMemPool::ResultText(int result) {
    switch (result) {
    case kSuccess: return "Success.";
    case kBaseNull: return "Base pointer is null.";
    case kParameterNull: return "Parameter is null.";
    case kOutOfMemory: return "Out of memory.";
    default: return "";
    }
}
