// OutputSink: the viewer's one log sink (the main frame's AddOutputMessage rule) and its thread-safe entry.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "shared_qt/ui_dispatch.h"

namespace viewer {

class OutputPane;

/// Every line the viewer reports goes through here. On the graphical thread,
/// addOutputMessage() applies the main frame's rule: a type of exactly
/// "Error" switches the pane to its ERROR tab and beeps, then the pane adds
/// the line; while no pane is attached lines are dropped.
///
/// post() is the entry of every other thread: lines are queued under a lock
/// and delivered in order on the graphical thread through the dispatch, so
/// only that thread touches the pane. post() is thread-safe; everything else
/// is graphical thread only.
class OutputSink {
public:
    /// `dispatch` runs work on the graphical thread; it must outlive the sink.
    explicit OutputSink(sharedqt::UiDispatch &dispatch);

    /// The pane that receives lines (null: none, lines are dropped), and
    /// what is called when the ERROR tab is to be shown and a beep sounds.
    void attach(OutputPane *pane, std::function<void()> showErrorTab, std::function<void()> beep);
    void detach() { attach(nullptr, {}, {}); }

    /// Graphical thread: the rule above, at once.
    void addOutputMessage(const std::string &type, const std::string &message);

    /// Any thread: queues the line for the graphical thread.
    void post(std::string type, std::string message);

    /// Graphical thread: delivers what is queued (also run by the dispatch).
    void flush();

private:
    sharedqt::UiDispatch &dispatch_;
    OutputPane *pane_ = nullptr;
    std::function<void()> showErrorTab_;
    std::function<void()> beep_;

    std::mutex lock_;  // guards queue_ and flushPending_
    std::deque<std::pair<std::string, std::string>> queue_;
    bool flushPending_ = false;
};

}  // namespace viewer
