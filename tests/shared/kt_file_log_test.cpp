// The text logger's lines as the unit drivers add them: format, line breaks, the counter's wrap, threads.
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/kt_file_log.h"

namespace {

// The tap can run on several threads at once, so its lines are guarded by a mutex.
struct Captured {
    std::mutex lock;
    std::vector<std::string> lines;
};

void tapInto(KtFileLog &log, Captured &into) {
    // The tap receives each formatted line, with its counter, time and closing CR LF.
    log.SetLineTap([&into](const std::string &line) {
        std::lock_guard l(into.lock);
        into.lines.push_back(line);
    });
}

// Every CR LF in the text becomes a tab, a lone LF is dropped and a lone CR stays, so "\r\r\n\n"
// gives "\r\t".
TEST(KtFileLog, LinesCarryCounterLocalTimeAndOneLineOfText) {
    struct Case {
        std::string text, body;
    } const cases[] = {
        {"[CKtR8CamHDFixed]Trigger!!", "[CKtR8CamHDFixed]Trigger!!"},
        {"a\r\nb\r\nc", "a\tb\tc"},
        {"a\nb\r\n", "ab\t"},
        {"\r\r\n\n", "\r\t"},
        {"", ""},
    };
    KtFileLog log;
    Captured seen;
    tapInto(log, seen);
    for (const Case &c : cases)
        log.AddLine(c.text);
    // The lines are checked right after the calls, so the tap must have seen each line by the time
    // AddLine returns.
    ASSERT_EQ(seen.lines.size(), std::size(cases));
    const std::regex form(R"(\[ (\d{3}) \] \[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] : ([^]*)\r\n)");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(seen.lines[i], m, form)) << seen.lines[i];
        // A new logger counts from 000, so line i carries i.
        EXPECT_EQ(std::stoi(m[1]), int(i));
        EXPECT_EQ(m[2].str(), cases[i].body);
    }
}

TEST(KtFileLog, CounterWrapsAfterTheLinesOfOneFile) {
    KtFileLog log;
    Captured seen;
    tapInto(log, seen);
    // Two lines past one file's worth: the counter shows 499 on the last line of the file, then
    // starts again at 000 and 001.
    for (uint32_t i = 0; i < KtFileLog::kLinesPerFile + 2; ++i)
        log.AddLine("x");
    ASSERT_EQ(seen.lines.size(), KtFileLog::kLinesPerFile + 2);
    EXPECT_EQ(seen.lines[KtFileLog::kLinesPerFile - 1].substr(0, 7), "[ 499 ]");
    EXPECT_EQ(seen.lines[KtFileLog::kLinesPerFile].substr(0, 7), "[ 000 ]");
    EXPECT_EQ(seen.lines[KtFileLog::kLinesPerFile + 1].substr(0, 7), "[ 001 ]");
}

TEST(KtFileLog, ThreadsGetDistinctCountersAndTheTapCanBeRemoved) {
    KtFileLog log;
    Captured seen;
    tapInto(log, seen);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                log.AddLine("line");
        });
    for (auto &t : threads)
        t.join();
    std::set<std::string> counters;
    for (const std::string &line : seen.lines)
        counters.insert(line.substr(0, 7));
    EXPECT_EQ(seen.lines.size(), 400u);
    // 400 lines stay below the wrap at 500, so 400 distinct counters show that no two threads took
    // the same number.
    EXPECT_EQ(counters.size(), 400u);
    // An empty function removes the tap, and later lines no longer reach it.
    log.SetLineTap({});
    log.AddLine("unseen");
    EXPECT_EQ(seen.lines.size(), 400u);
}

}  // namespace
