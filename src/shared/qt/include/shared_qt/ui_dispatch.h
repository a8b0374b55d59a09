// UiDispatch: where a dialog's logic runs the work that belongs to its window's thread.
#pragma once

#include <functional>

namespace sharedqt {

/// Runs work on the thread that owns a window. A dialog's logic calls post
/// from any thread (a grab or save thread) for the actions that must run
/// where the window lives; the caller holds none of its locks meanwhile.
class UiDispatch {
public:
    virtual ~UiDispatch() = default;
    virtual void post(std::function<void()> work) = 0;
};

/// Runs the work at once on the calling thread: the dispatch of a logic
/// object that has no view (tests, programs without a display).
class InlineDispatch final : public UiDispatch {
public:
    void post(std::function<void()> work) override { work(); }
};

}  // namespace sharedqt
