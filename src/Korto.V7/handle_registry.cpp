// The registry of live handles.
#include "handle_registry.h"

#include <mutex>
#include <vector>

namespace korto {

std::shared_mutex HandleRegistry::mutex_;
std::unordered_map<void *, HandleRegistry::Entry> HandleRegistry::entries_;

void HandleRegistry::add(void *handle, void *parent, int eventType) {
    if (!handle) return;
    std::unique_lock lock(mutex_);
    // Null is ignored, try_emplace keeps the first entry for a handle, and a handle named as its
    // own parent is stored as a root.
    entries_.try_emplace(handle, Entry{parent == handle ? nullptr : parent, eventType});
}

bool HandleRegistry::contains(void *handle) {
    if (!handle) return false;
    std::shared_lock lock(mutex_);
    return entries_.count(handle) != 0;
}

void HandleRegistry::removeTree(void *handle) {
    if (!handle) return;
    std::unique_lock lock(mutex_);
    std::vector<void *> pending{handle};
    while (!pending.empty()) {
        void *gone = pending.back();
        pending.pop_back();
        // An erase of zero means the handle was already gone, so its children are not searched
        // again; this ends the walk even if parents form a cycle.
        if (!entries_.erase(gone)) continue;
        for (const auto &[child, entry] : entries_)
            if (entry.parent == gone) pending.push_back(child);
    }
}

void HandleRegistry::removeEvents(void *source, int eventType) {
    std::vector<void *> events;
    {
        std::shared_lock lock(mutex_);
        for (const auto &[handle, entry] : entries_)
            if (entry.parent == source && entry.eventType == eventType) events.push_back(handle);
    }
    for (void *event : events)
        removeTree(event);
}

} // namespace korto
