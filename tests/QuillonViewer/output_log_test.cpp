// The Output lists as plain data: numbering, the 200-row limit, routing by type, Clear, and the sink's rule.
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "output_log.h"
#include "output_pane.h"
#include "output_sink.h"
#include "scripted_prompt.h"

namespace viewer {
namespace {

// Reads the row's number by skipping the opening bracket; std::stoi stops at the closing bracket,
// so "[042] ..." gives 42.
int numberOf(const OutputRow &row) { return std::stoi(row.index.substr(1)); }

// The expected text is built from a local broken-down time, so the date and time part should match
// in any time zone. Only the bracketed number changes: it is zero-padded to three digits but grows
// to four once the count passes 999.
TEST(OutputLog, IndexTextIsNumberAndLocalTime) {
    std::tm local{};
    // tm_year counts years from 1900.
    local.tm_year = 2024 - 1900;
    // tm_mon is zero-based, so 4 is the fifth month and is printed as 05.
    local.tm_mon = 4;
    local.tm_mday = 7;
    local.tm_hour = 13;
    local.tm_min = 2;
    local.tm_sec = 59;
    // A value of -1 lets mktime work out daylight saving itself. A fixed 0 or 1 could move the
    // result by an hour.
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(OutputLog::indexText(0, when), "[000] 2024/05/07 13:02:59");
    EXPECT_EQ(OutputLog::indexText(42, when), "[042] 2024/05/07 13:02:59");
    EXPECT_EQ(OutputLog::indexText(1000, when), "[1000] 2024/05/07 13:02:59");
}

// Each case uses a fresh log and adds numbered lines, optionally clearing once. It then checks the
// row count, the first and last row numbers, and that the last row's text and index have the
// expected form.
TEST(OutputLog, NumberingAndRowLimit) {
    struct Case {
        const char *what;
        int lines;
        bool clearAfter100;
        int expectRows;
        int firstNumber;  // of the top row
        int lastNumber;   // of the bottom row
    };
    const Case cases[] = {
        {"two hundred fit", 200, false, 200, 0, 199},
        {"the 201st drops the oldest", 201, false, 200, 1, 200},
        {"numbering goes on after Clear", 150, true, 50, 100, 149},
        {"past 999", 1001, false, 200, 801, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OutputLog log;
        for (int i = 0; i < c.lines; ++i) {
            if (c.clearAfter100 && i == 100) log.clear();
            log.add("line " + std::to_string(i));
        }
        ASSERT_EQ(int(log.size()), c.expectRows);
        EXPECT_EQ(numberOf(log.rows().front()), c.firstNumber);
        EXPECT_EQ(numberOf(log.rows().back()), c.lastNumber);
        // Each line's text carries the loop counter that added it, so this ties a row's number to
        // how many adds came before it.
        EXPECT_EQ(log.rows().back().description, "line " + std::to_string(c.lastNumber));
        // Three or more digits are accepted, so the four-digit numbers of the last case still
        // match.
        EXPECT_TRUE(std::regex_match(log.rows().back().index,
                                     std::regex(R"(\[\d{3,}\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
            << log.rows().back().index;
    }
    // This checks the 999 to 1000 step directly. After 1001 adds the rows hold numbers 801 to
    // 1000, so positions 198 and 199 are 999 and 1000; the prefix length grows from 6 to 7 with
    // the extra digit.
    OutputLog log;
    for (int i = 0; i < 1001; ++i) log.add("x");
    EXPECT_EQ(log.rows()[198].index.substr(0, 6), "[999] ");
    EXPECT_EQ(log.rows()[199].index.substr(0, 7), "[1000] ");
}

TEST(OutputLog, RemoveSelectedRowsInAnyOrder) {
    OutputLog log;
    for (int i = 0; i < 6; ++i) log.add(std::to_string(i));
    // Positions are unsorted and include a duplicate 4 and an out-of-range 99. The expected result
    // shows positions 0, 1 and 4 removed once each and 99 ignored, so "2", "3" and "5" remain.
    log.remove({4, 1, 4, 99, 0});
    std::vector<std::string> left;
    for (const OutputRow &row : log.rows()) left.push_back(row.description);
    EXPECT_EQ(left, (std::vector<std::string>{"2", "3", "5"}));
    log.add("6");
    // The next add gets number 6, not 3: removing rows neither renumbers the rest nor reuses their
    // numbers.
    EXPECT_EQ(numberOf(log.rows().back()), 6);
}

// Only the exact string "Error" reaches the Error list. A different case, a trailing space or an
// empty type all go to Info.
TEST(OutputPane, TypeRoutesToList) {
    struct Case {
        const char *type;
        OutputTab tab;
    };
    const Case cases[] = {{"Error", OutputTab::Error}, {"error", OutputTab::Info}, {"Error ", OutputTab::Info},
                          {"ERROR", OutputTab::Info},  {"Info", OutputTab::Info},  {"", OutputTab::Info}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        test::ScriptedPrompt prompt;
        OutputPane pane(prompt);
        pane.AddMessage(c.type, "text");
        EXPECT_EQ(pane.log(c.tab).size(), 1u);
        // The list the message did not go to must stay empty.
        EXPECT_EQ(pane.log(c.tab == OutputTab::Info ? OutputTab::Error : OutputTab::Info).size(), 0u);
        // Each list counts on its own.
        EXPECT_EQ(pane.log(c.tab).rows()[0].index.substr(0, 5), "[000]");
    }
}

// An empty selection means the whole list and a non-empty one means those positions. Either way
// one question with caption "Warning" comes first, and a No leaves all three rows.
TEST(OutputPane, ClearAsksAndDeletesOnYes) {
    struct Case {
        const char *what;
        std::vector<size_t> selected;
        bool yes;
        const char *question;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"all, Yes", {}, true, "Are you sure you want to delete all logs?", {}},
        {"all, No", {}, false, "Are you sure you want to delete all logs?", {"a", "b", "c"}},
        {"selected, Yes", {0, 2}, true, "Are you sure you want to delete selected items?", {"b"}},
        {"selected, No", {1}, false, "Are you sure you want to delete selected items?", {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedPrompt prompt;
        // One answer is queued, so the single question that clear asks uses it up.
        prompt.answers = {c.yes};
        OutputPane pane(prompt);
        for (const char *m : {"a", "b", "c"}) pane.AddMessage("Info", m);
        pane.clear(OutputTab::Info, c.selected);
        // Exactly one question per clear, whether the answer is Yes or No.
        ASSERT_EQ(prompt.questions.size(), 1u);
        EXPECT_EQ(prompt.questions[0].text, c.question);
        EXPECT_EQ(prompt.questions[0].caption, "Warning");
        std::vector<std::string> left;
        for (const OutputRow &row : pane.log(OutputTab::Info).rows()) left.push_back(row.description);
        EXPECT_EQ(left, c.left);
    }
}

// A dispatch that queues work for the test's own "graphical" thread.
class QueuedDispatch final : public sharedqt::UiDispatch {
public:
    // Called from worker threads, so the queue is guarded by the mutex.
    void post(std::function<void()> work) override {
        std::lock_guard<std::mutex> guard(lock_);
        work_.push_back(std::move(work));
    }
    void runPending() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Swapping the queue out under the lock and running it afterwards lets work post again
            // without deadlocking. Anything posted meanwhile waits for the next call.
            now.swap(work_);
        }
        // Runs the batch in posting order.
        for (auto &w : now) w();
    }

private:
    std::mutex lock_;
    std::vector<std::function<void()>> work_;
};

// addOutputMessage is checked without running the dispatch, so here it reaches the pane at once.
// Lowercase "error" stays on Info silently, while exact "Error" calls the tab-switch callback and
// the beep once each.
TEST(OutputSink, ErrorLinesSwitchTabAndBeepOthersDoNot) {
    test::ScriptedPrompt prompt;
    OutputPane pane(prompt);
    QueuedDispatch dispatch;
    OutputSink sink(dispatch);
    int tabSwitches = 0, beeps = 0;
    sink.addOutputMessage("Error", "before the pane");  // dropped
    sink.attach(&pane, [&] { ++tabSwitches; }, [&] { ++beeps; });
    sink.addOutputMessage("Info", "one");
    sink.addOutputMessage("error", "two");
    EXPECT_EQ(pane.activeTab(), OutputTab::Info);
    EXPECT_EQ(beeps, 0);
    sink.addOutputMessage("Error", "three");
    EXPECT_EQ(pane.activeTab(), OutputTab::Error);
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_EQ(beeps, 1);
    // "one" and "two" both landed on Info.
    EXPECT_EQ(pane.log(OutputTab::Info).size(), 2u);
    ASSERT_EQ(pane.log(OutputTab::Error).size(), 1u);
    EXPECT_EQ(pane.log(OutputTab::Error).rows()[0].description, "three");
    // The message sent before attach took no number, so the first Error row is still [000].
    EXPECT_EQ(pane.log(OutputTab::Error).rows()[0].index.substr(0, 5), "[000]");
}

// Records every row as it is appended, also those the 200-row limit drops later.
struct Recorder final : OutputLog::Observer {
    // Holds a reference, so the log must outlive the recorder.
    explicit Recorder(OutputLog &log) : log_(log) {}
    void aboutToAppend(size_t) override {}
    // Reads the last row, so it relies on appended being called once the new row is at the end.
    void appended() override { lines.push_back(log_.rows().back().description); }
    void aboutToRemove(size_t, size_t) override {}
    void removed() override {}
    OutputLog &log_;
    std::vector<std::string> lines;
};

// Four workers post 500 lines each, 2000 in all. All must arrive exactly once and in each worker's
// own order; the interleaving between workers is free.
TEST(OutputSink, LinesFromWorkerThreadsArriveOnceInOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    test::ScriptedPrompt prompt;
    OutputPane pane(prompt);
    Recorder recorder(pane.log(OutputTab::Info));
    pane.log(OutputTab::Info).setObserver(&recorder);
    QueuedDispatch dispatch;
    OutputSink sink(dispatch);
    // Empty callbacks: no tab switching or beeping is needed here.
    sink.attach(&pane, {}, {});
    // Counts finished workers so the draining loop knows when to stop.
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) sink.post("Info", std::to_string(t) + ":" + std::to_string(i));
            done.fetch_add(1);
        });
    // This thread plays the graphical thread: only it touches the pane.
    while (done.load() < kThreads) dispatch.runPending();
    for (auto &w : workers) w.join();
    // A final drain after the joins picks up posts queued after the loop's last runPending.
    dispatch.runPending();
    ASSERT_EQ(recorder.lines.size(), size_t(kThreads * kLines));
    // next holds each worker's expected next counter, checked in arrival order.
    std::vector<int> next(kThreads, 0);
    for (const std::string &line : recorder.lines) {
        const int t = std::stoi(line.substr(0, line.find(':')));
        const int i = std::stoi(line.substr(line.find(':') + 1));
        ASSERT_EQ(i, next[size_t(t)]) << "thread " << t;
        ++next[size_t(t)];
    }
    // Of the 2000 arrivals only kMaxRows stay in the list; the recorder saw them all.
    EXPECT_EQ(pane.log(OutputTab::Info).size(), OutputLog::kMaxRows);
    // The recorder is destroyed before the pane, so the observer is detached first to leave no
    // pointer to it.
    pane.log(OutputTab::Info).setObserver(nullptr);
}

}  // namespace
}  // namespace viewer
