// The text logger's files: roll-over with the header (also within one second), the clean-up of old
// files, and the lines still queued when the logger goes.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/kt_file_log.h"

namespace {

namespace fs = std::filesystem;

/// A scratch folder per test.
class FileLog : public ::testing::Test {
protected:
    // Removing before creating clears anything left by an earlier run with the same process id and
    // test name.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ktfilelog-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Resetting the name clock stops a fixed clock set by one test from reaching the next.
        KtFileLog::SetNameClock(nullptr);
        fs::remove_all(dir_);
    }
    /// The lines of every regular file of `folder`, by file name in order.
    static std::vector<std::pair<std::string, std::vector<std::string>>> filesOf(const fs::path &folder) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const auto &e : fs::directory_iterator(folder)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
            std::vector<std::string> lines;
            size_t start = 0;
            // Splits on CR LF only; any text after the last CR LF is a line without an ending,
            // which the check below reports.
            for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
                lines.push_back(text.substr(start, end - start));
            EXPECT_EQ(start, text.size()) << "a line without its CR LF in " << e.path();
            out.emplace_back(e.path().filename().string(), lines);
        }
        // Sorting by file name puts the files in time order, because their names carry the time,
        // and "x.log" sorts before "x_1.log".
        std::sort(out.begin(), out.end());
        return out;
    }
    static void touch(const fs::path &p, int hoursAgo) {
        std::ofstream(p) << "x";
        // Back-dates the file so that its modification time can run against the order of its name.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
    }
    fs::path dir_;
};

// A name clock that always returns the same second, so two files get the same time in their names.
std::time_t fixedSecond() {
    return 1'800'000'000;
}

TEST_F(FileLog, AFullFileGivesWayToANewOneThatStartsWithTheHeader) {
    struct Case {
        const char *header;
        bool sameSecond;     // every file name made in one second
        size_t firstLines;   // lines in the first file, header included
    } const cases[] = {
        {"Version 1\r\nbuild", true, 501},
        {"", true, 501},
        {"Version 1", false, 501},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.header) + (c.sameSecond ? " same second" : ""));
        // Each case writes below its own folder, numbered by its index in cases.
        const fs::path root = dir_ / std::to_string(&c - cases);
        KtFileLog::SetNameClock(c.sameSecond ? &fixedSecond : nullptr);
        const size_t lines = 502;
        {
            // The files go to root/SDKLog/0, as the reads below show; a last argument of 0 deletes
            // no old files.
            KtFileLog log(root.string(), "SDKLog/0", "", c.header, 0);
            for (size_t i = 0; i < lines; ++i)
                log.AddLine("line " + std::to_string(i));
            // Lines written one by one by the writer: wait until it reaches the second file.
            // Only count the files here: the writer may be in the middle of a line.
            const auto fileCount = [&] {
                std::error_code ec;
                return std::distance(fs::directory_iterator(root / "SDKLog" / "0", ec), fs::directory_iterator());
            };
            // Waits up to about four seconds for the second file; leaving the block then destroys
            // the logger, which still writes out the queued lines.
            for (int i = 0; i < 4000 && fileCount() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto files = filesOf(root / "SDKLog" / "0");
        ASSERT_EQ(files.size(), 2u);
        // An empty header gives no header line in any file.
        const bool header = *c.header != 0;
        const auto &[firstName, first] = files[0];
        const auto &[secondName, second] = files[1];
        EXPECT_EQ(first.size(), c.firstLines);
        // With a header, the first file holds it plus 500 lines, so the second holds 502 - 500 = 2
        // lines and its header, 3 in all; without a header the first file holds 501, leaving 1.
        EXPECT_EQ(second.size(), lines - (c.firstLines - (header ? 1 : 0)) + (header ? 1 : 0));
        if (header) {
            // The CR LF inside the header becomes a tab, as it does in a line of text.
            EXPECT_EQ(first.front(), "[HEADER] : Version 1" + std::string(c.sameSecond ? "\tbuild" : ""));
            EXPECT_EQ(second.front(), first.front());
        }
        // The 500th line carries 499, the next one 000, wherever it lands.
        std::vector<std::string> all(first.begin() + (header ? 1 : 0), first.end());
        all.insert(all.end(), second.begin() + (header ? 1 : 0), second.end());
        ASSERT_EQ(all.size(), lines);
        // The counter wraps from 499 to 000; in the no-header case this happens inside the first
        // file.
        EXPECT_EQ(all[499].substr(0, 7), "[ 499 ]");
        EXPECT_EQ(all[500].substr(0, 7), "[ 000 ]");
        for (size_t i = 0; i < lines; ++i)
            EXPECT_TRUE(all[i].ends_with(" : line " + std::to_string(i))) << all[i];
        if (c.sameSecond) {
            // A file name already taken in the same second gets "_1" before ".log".
            EXPECT_EQ(secondName, firstName.substr(0, firstName.size() - 4) + "_1.log");
        }
    }
}

TEST_F(FileLog, CleanUpDeletesOnlyTheOldestOwnFiles) {
    // Names carry the time; the modification times run the other way, so only the names can order them.
    const std::vector<std::string> own = {"2026_01_01_00_00_00.log", "2026_01_01_00_00_00_1.log",
                                          "2026_01_02_00_00_00.log", "2026_03_01_00_00_00.log",
                                          "2026_03_01_12_00_00.log"};
    struct Case {
        unsigned keep;
        size_t removed;  // the oldest own files
    } const cases[] = {{3, 2}, {0, 0}, {5, 0}, {7, 0}, {1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keep);
        const fs::path folder = dir_ / ("keep" + std::to_string(c.keep));
        // A folder, a file with another extension and a file with another name sit beside the own
        // files; none of them is removed, even though the .log.bak name is older.
        fs::create_directories(folder / "2026_01_01_00_00_00.log.d");
        for (size_t i = 0; i < own.size(); ++i)
            touch(folder / own[i], int(i));
        touch(folder / "notes.txt", 100);
        touch(folder / "2020_01_01_00_00_00.log.bak", 100);
        {
            // Creating the logger is enough to run the clean-up and add its own new file.
            KtFileLog log(folder.string(), "", "", "", c.keep);
        }
        std::set<std::string> left;
        for (const auto &e : fs::directory_iterator(folder))
            left.insert(e.path().filename().string());
        EXPECT_TRUE(left.count("notes.txt"));
        EXPECT_TRUE(left.count("2020_01_01_00_00_00.log.bak"));
        EXPECT_TRUE(left.count("2026_01_01_00_00_00.log.d"));
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_EQ(left.count(own[i]), i < c.removed ? 0u : 1u) << own[i];
        EXPECT_EQ(left.size(), 3 + own.size() - c.removed + 1) << "the logger's own new file";
    }
}

TEST_F(FileLog, LinesStillQueuedWhenTheLoggerGoesAllReachTheFile) {
    const size_t lines = 2000;
    {
        // 2000 lines are more than one file's 500, so they span several files, and the destructor
        // must drop none of those still queued.
        KtFileLog log(dir_.string(), "", "", "H", 0);
        for (size_t i = 0; i < lines; ++i)
            log.AddLine("queued " + std::to_string(i));
    }
    std::vector<std::string> all;
    for (const auto &[name, fileLines] : filesOf(dir_))
        for (const std::string &l : fileLines)
            if (l.find(" : queued ") != std::string::npos) all.push_back(l);
    ASSERT_EQ(all.size(), lines);
    for (size_t i = 0; i < lines; ++i)
        EXPECT_TRUE(all[i].ends_with(" : queued " + std::to_string(i))) << all[i];
}

TEST_F(FileLog, AnEmptyFolderIsTheProgramsOwnAndAGivenNameIsKept) {
    KtFileLog log("", "", "given.log", "", 0);
    const fs::path exeFolder = fs::read_symlink("/proc/self/exe").parent_path();
    // An empty folder means the running program's own folder, read here from /proc/self/exe, with
    // a trailing slash.
    EXPECT_EQ(log.GetFullFolder(), exeFolder.string() + "/");
    EXPECT_EQ(log.GetFileName(), "given.log");
    std::error_code ec;
    // Removes given.log from the program's folder; the error code keeps a missing file from
    // throwing.
    fs::remove(exeFolder / "given.log", ec);
}

}  // namespace
