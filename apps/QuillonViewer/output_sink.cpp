// OutputSink: the log sink and its queue from worker threads to the graphical thread.
#include "output_sink.h"

#include "output_pane.h"

namespace viewer {

OutputSink::OutputSink(sharedqt::UiDispatch &dispatch) : dispatch_(dispatch) {}

void OutputSink::attach(OutputPane *pane, std::function<void()> showErrorTab, std::function<void()> beep) {
    pane_ = pane;
    showErrorTab_ = std::move(showErrorTab);
    beep_ = std::move(beep);
}

void OutputSink::addOutputMessage(const std::string &type, const std::string &message) {
    if (!pane_) return;
    if (type == "Error") {
        pane_->setActiveTab(OutputTab::Error);
        if (showErrorTab_) showErrorTab_();
        if (beep_) beep_();
    }
    pane_->AddMessage(type, message);
}

void OutputSink::post(std::string type, std::string message) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.emplace_back(std::move(type), std::move(message));
        if (!flushPending_) flushPending_ = schedule = true;
    }
    // One queued flush drains every line posted until it runs.
    if (schedule) dispatch_.post([this] { flush(); });
}

void OutputSink::flush() {
    std::deque<std::pair<std::string, std::string>> lines;
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines.swap(queue_);
        flushPending_ = false;
    }
    for (auto &[type, message] : lines) addOutputMessage(type, message);
}

}  // namespace viewer
