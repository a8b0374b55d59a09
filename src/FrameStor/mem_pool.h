// CMemPool: one contiguous, pre-zeroed block from which a run's frames are carved in order.
#pragma once

#include <cstdint>
#include <memory>

/// Frames are handed out one after another and never given back one by one;
/// the whole block goes with the pool. One caller at a time (the recorder's lock).
class CMemPool {
public:
    /// eGetMem results.
    enum : int { kSuccess = 0, kBaseNull = 1, kParameterNull = 2, kOutOfMemory = 3 };
    /// Below this an allocation that failed is not tried smaller again.
    static constexpr int64_t kMinimumRetryBytes = 104857600;

    /// Sizes the block at 80 % of the available memory, capped by the
    /// setting QUILLON_FRAMESTOR_POOL_MB (megabytes, fractions allowed) when
    /// it is set, allocates and zero-fills it. An allocation that fails is
    /// tried again at 80 % of the size while that stays at 100 MiB or more.
    /// Null when no block could be had.
    static std::unique_ptr<CMemPool> Create();
    /// A pool of exactly bytes bytes; null when they cannot be allocated.
    static std::unique_ptr<CMemPool> CreateSized(int64_t bytes);
    ~CMemPool();
    CMemPool(const CMemPool &) = delete;
    CMemPool &operator=(const CMemPool &) = delete;

    /// Hands out the next _n64Size bytes: kSuccess and the address in
    /// *_pMem, or another result and nothing handed out.
    int eGetMem(void **_pMem, int64_t _n64Size);
    /// The log text of an eGetMem result.
    static const char *ResultText(int result);

    /// The cap in bytes from QUILLON_FRAMESTOR_POOL_MB, or -1 when it is not set or not a positive number.
    static int64_t ConfiguredCapBytes();

    uint8_t *_pBaseMem = nullptr;
    int64_t __n64MemTotalSize = 0;
    int64_t __n64MemIndex = 0;

private:
    CMemPool() = default;
};
