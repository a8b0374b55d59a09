// The handles the front has handed out and not yet seen closed.
#pragma once

#include <shared_mutex>
#include <unordered_map>

namespace korto {

/// Every handle a caller holds came out of one of the front's exports, so the
/// front keeps them: a handle it never handed out, or one whose object was
/// closed or deleted since, is refused before it is looked at (a dynamic_cast
/// on freed memory would crash the caller's process). Entries remember the
/// handle they were opened through, so closing a device also forgets its
/// streams, port and events. Thread-safe; the lock is never held while a
/// module runs.
class HandleRegistry {
public:
    static constexpr int kNoEvent = -1;

    /// Keeps an existing entry (modules may hand the same object out twice).
    static void add(void *handle, void *parent, int eventType = kNoEvent);
    static bool contains(void *handle);
    /// Forgets the handle and everything opened through it.
    static void removeTree(void *handle);
    /// Forgets the events of `eventType` registered on `source`.
    static void removeEvents(void *source, int eventType);

private:
    struct Entry {
        void *parent;
        int eventType;
    };
    static std::shared_mutex mutex_; // guards entries_
    static std::unordered_map<void *, Entry> entries_;
};

} // namespace korto
