// Output pane files: the ".txt" rule, the line layout, overwrite or append, report saves and unwritable paths.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "output_file.h"
#include "output_pane.h"
#include "scripted_prompt.h"
#include "temp_folder.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so each \r\n is compared as written.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Counts non-overlapping occurrences, resuming after each match; "aaaa" holds "aa" twice.
size_t countOf(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// prompt is declared before pane, so it exists when pane takes it. The pane holds two Info rows
// and one Error row.
struct PaneFixture : ::testing::Test {
    PaneFixture() : pane(prompt) {
        pane.AddMessage("Info", "first line");
        pane.AddMessage("Info", "second line");
        pane.AddMessage("Error", "only error");
    }
    platform::test::TempFolder folder;
    test::ScriptedPrompt prompt;
    OutputPane pane;
};

TEST(OutputFile, TextExtensionRule) {
    struct Case {
        const char *given;
        const char *written;
    };
    // ".txt" is added only when the path contains no lowercase ".txt" anywhere: "x.TXT" gains it,
    // "a.txt.bak" and "dir.txt/c" stay as given, and "" becomes ".txt".
    const Case cases[] = {{"log", "log.txt"},         {"x.TXT", "x.TXT.txt"}, {"a.txt.bak", "a.txt.bak"},
                          {"b.txt", "b.txt"},         {"dir.txt/c", "dir.txt/c"}, {"", ".txt"}};
    for (const Case &c : cases) EXPECT_EQ(outputTextPath(c.given), c.written) << c.given;
}

// Each saved row is its index, a space, the text, a space and CRLF. Only the Info rows are
// written, and to "new-file.txt", never to the name as given.
TEST_F(PaneFixture, SavedLinesEndWithBlankAndCrLf) {
    const fs::path path = folder / "new-file";  // does not exist yet
    ASSERT_TRUE(pane.saveItems(OutputTab::Info, path.string(), nullptr, true));
    EXPECT_TRUE(prompt.questions.empty());  // nothing to overwrite
    const std::string text = readFile(folder / "new-file.txt");
    const auto &rows = pane.log(OutputTab::Info).rows();
    EXPECT_EQ(text, rows[0].index + " first line \r\n" + rows[1].index + " second line \r\n");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PaneFixture, OverwriteQuestionDecidesTruncateOrAppend) {
    struct Case {
        const char *what;
        bool ask;
        std::optional<bool> answer;  // nullopt: no question expected
        bool keepsOld;
    };
    // An existing file is truncated only when the question is asked and answered Yes. No, or no
    // question at all, appends after the old content.
    const Case cases[] = {
        {"Yes overwrites", true, true, false},
        {"No appends", true, false, true},
        {"without asking it appends", false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / "log.txt";
        writeFile(path, "old line\r\n");
        test::ScriptedPrompt prompt;
        if (c.answer) prompt.answers = {*c.answer};
        ASSERT_TRUE(saveOutputRows(path.string(), pane.log(OutputTab::Error).rows(), c.ask, prompt));
        EXPECT_EQ(prompt.questions.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(prompt.questions[0].text, "File is already exist.\r\n Would you overwrite the file?");
        }
        const std::string text = readFile(path);
        // rfind at position 0 checks that the file still begins with the old line.
        EXPECT_EQ(text.rfind("old line\r\n", 0) == 0, c.keepsOld) << text;
        EXPECT_EQ(countOf(text, " only error \r\n"), 1u);
    }
}

// Report saves always append and never ask. Two Info saves write "first line" twice, and an empty
// path returns -1.
TEST_F(PaneFixture, ReportSavesNeverAskAndAppend) {
    const fs::path path = folder / "report.txt";
    EXPECT_EQ(pane.saveReport(OutputTab::Info, path.string()), 1);
    EXPECT_EQ(pane.saveReport(OutputTab::Info, path.string()), 1);
    EXPECT_EQ(pane.saveReport(OutputTab::Error, path.string()), 1);
    EXPECT_TRUE(prompt.questions.empty());
    const std::string text = readFile(path);
    EXPECT_EQ(countOf(text, " first line \r\n"), 2u);
    EXPECT_EQ(countOf(text, " only error \r\n"), 1u);
    EXPECT_EQ(pane.saveReport(OutputTab::Info, ""), -1);
}

// A file that cannot be opened returns 0 and shows one error message.
TEST_F(PaneFixture, UnopenableFileIsReportedAndGivesFalse) {
    const fs::path missingFolder = folder / "no-such-folder" / "log.txt";
    EXPECT_EQ(pane.saveReport(OutputTab::Info, missingFolder.string()), 0);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "File open failed!");
    EXPECT_EQ(prompt.messages[0].caption, "Error Message");
}

// A link to /dev/full opens but refuses every byte. Saving through the chooser shows a write
// failure, and saveReport returns 0. The test is skipped where the device is missing.
TEST_F(PaneFixture, FailedWriteIsNoCompletedSave) {
    // A file that opens but takes no bytes, as on a full disk.
    const fs::path full = folder / "full.txt";
    std::error_code ec;
    fs::create_symlink("/dev/full", full, ec);
    if (ec || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    prompt.files = {full.string()};
    pane.saveAll(OutputTab::Info);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "File write failed!");
    EXPECT_EQ(pane.saveReport(OutputTab::Info, full.string()), 0);
}

// Each case uses a new pane with two Info rows. The chooser always offers the single TEXT filter,
// and a cancelled chooser shows no message.
TEST_F(PaneFixture, SaveThroughChooser) {
    struct Case {
        const char *what;
        std::vector<size_t> selected;  // empty: Save all
        std::optional<std::string> file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"save all to a new file", {}, "all", {"first line", "second line"}},
        {"save the selection", {1}, "sel.txt", {"second line"}},
        {"cancelled", {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedPrompt prompt;
        OutputPane pane(prompt);
        pane.AddMessage("Info", "first line");
        pane.AddMessage("Info", "second line");
        if (c.file) prompt.files = {(folder / *c.file).string()};
        if (c.selected.empty())
            pane.saveAll(OutputTab::Info);
        else
            pane.save(OutputTab::Info, c.selected);
        ASSERT_EQ(prompt.filters.size(), 1u);
        EXPECT_EQ(prompt.filters[0], "TEXT File(*.txt)");
        if (!c.file) {
            EXPECT_TRUE(prompt.messages.empty());
            continue;
        }
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_EQ(prompt.messages[0].text, "File saving was completed!");
        const std::string text = readFile(outputTextPath((folder / *c.file).string()));
        // The CRLF count equals the expected line count, so no extra row was written.
        EXPECT_EQ(countOf(text, "\r\n"), c.lines.size());
        for (const std::string &line : c.lines) EXPECT_EQ(countOf(text, " " + line + " \r\n"), 1u);
    }
}

// Rows come out in pane order whatever order they were selected in. An empty selection gives an
// empty string.
TEST_F(PaneFixture, CopyGivesSelectedRowsAsSavedLines) {
    const auto &rows = pane.log(OutputTab::Info).rows();
    EXPECT_EQ(pane.copyText(OutputTab::Info, {1, 0}),
              rows[0].index + " first line \r\n" + rows[1].index + " second line \r\n");
    EXPECT_EQ(pane.copyText(OutputTab::Info, {}), "");
}

}  // namespace
}  // namespace viewer
