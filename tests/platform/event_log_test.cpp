// Event log: message rendering, the test sink, and the per-source file with one escaped line per record.
#include "platform/event_log.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "temp_folder.h"

namespace platform {
namespace {

// One rendering case: the message text registered for the id, the insertion strings, and the
// message expected after rendering.
struct RenderCase {
    const char *text; // nullptr: no message text for the id
    std::vector<std::string> strings;
    const char *expect;
};

TEST(EventLog, MessageTextRendering) {
    // %n inserts the n-th string, counting from 1. "%10" reads two digits and picks the tenth
    // string. %% gives one %. A reference with no matching string, %0, %x or a trailing % stays
    // literal. With no message text, the strings are joined by single spaces.
    const RenderCase cases[] = {
        {"Error : %1\r\n", {"disk full"}, "Error : disk full\r\n"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"100%% of %1", {"x"}, "100% of x"},
        {"%3 missing", {"a"}, "%3 missing"},
        {"%1%1 %10", {"a", "", "", "", "", "", "", "", "", "ten"}, "aa ten"},
        {"ends with %", {}, "ends with %"},
        {"%0 and %x", {"a"}, "%0 and %x"},
        {nullptr, {"one", "two"}, "one two"},
    };
    MemoryEventSink sink;
    setEventSink(&sink);
    EventSourceHandle source = registerEventSource("RenderTest");
    ASSERT_NE(source, nullptr);
    // Each case takes the next id, starting at 0x40990001, so each text is registered under an id
    // of its own. The nullptr case then gets an id that no earlier case gave text to.
    uint32_t id = 0x40990000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no text)");
        ++id;
        if (c.text) setEventMessageText(id, c.text);
        // Clearing the sink each round makes records.size() count only this case's event.
        sink.clear();
        ASSERT_TRUE(reportEvent(source, EventType::Warning, 3, id, c.strings));
        auto records = sink.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.expect);
        EXPECT_EQ(records[0].source, "RenderTest");
        EXPECT_EQ(records[0].eventId, id);
        EXPECT_EQ(records[0].category, 3);
        EXPECT_EQ(records[0].type, EventType::Warning);
        // The insertion strings are stored unchanged beside the rendered message.
        EXPECT_EQ(records[0].strings, c.strings);
    }
    deregisterEventSource(source);
    // The sink is reset to null because sink is a local object and is destroyed when the test
    // ends.
    setEventSink(nullptr);
}

TEST(EventLog, NullAndEmptySources) {
    MemoryEventSink sink;
    setEventSink(&sink);
    // An empty name gets no handle, and a null handle makes reportEvent fail. The empty sink shows
    // that neither call recorded anything.
    EXPECT_EQ(registerEventSource(""), nullptr);
    EXPECT_FALSE(reportEvent(nullptr, EventType::Error, 0, 1, {"x"}));
    deregisterEventSource(nullptr); // harmless
    EXPECT_TRUE(sink.records().empty());
    setEventSink(nullptr);
}

TEST(EventLog, PerSourceFileHoldsOneEscapedLinePerRecord) {
    test::TempFolder state;
    // The environment variable moves the state folder into a temporary folder; the event log
    // folder is its "eventlog" subfolder.
    test::ScopedEnv env("QUILLON_STATE_DIR", state.path().string());
    EXPECT_EQ(eventLogFolder(), state.path() / "eventlog");

    setEventMessageText(0xC0020001, "Error : %1\r\n");
    EventSourceHandle source = registerEventSource("FileTest");
    ASSERT_TRUE(reportEvent(source, EventType::Error, 0, 0xC0020001, {"line one\nforged line\\"}));
    ASSERT_TRUE(reportEvent(source, EventType::Information, 0, 0x12, {"second"}));
    deregisterEventSource(source);

    std::ifstream in(state.path() / "eventlog" / "FileTest.log");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // "<time> <type> <id> <message>", the time in UTC with milliseconds.
    EXPECT_EQ(lines[0].size() > 25 ? lines[0].substr(24) : lines[0],
              " Error 0xC0020001 Error : line one\\nforged line\\\\\\r\\n");
    // The first 24 characters are the time, in the form "YYYY-MM-DDTHH:MM:SS.mmmZ": 'T' at index
    // 10 and 'Z' at index 23. substr(24) therefore starts at the space before the type.
    EXPECT_EQ(lines[0][10], 'T');
    EXPECT_EQ(lines[0][23], 'Z');
    // The id is written as 0x and eight hex digits, so 0x12 becomes 0x00000012. No text is
    // registered for this id, so the message is the lone string.
    EXPECT_EQ(lines[1].substr(24), " Information 0x00000012 second");
}

TEST(EventLog, AFullFileIsMovedAsideNotGrownForEver) {
    test::TempFolder state;
    test::ScopedEnv env("QUILLON_STATE_DIR", state.path().string());
    const auto folder = state.path() / "eventlog";
    std::filesystem::create_directories(folder);
    const auto file = folder / "Rotate.log";
    {
        std::ofstream out(file);
        out << "oldest record\n";
    }
    // The file is padded to 16 << 20 = 16777216 bytes, the size the test treats as the limit. The
    // first report must move the file aside instead of appending to it.
    std::filesystem::resize_file(file, 16 << 20); // as full as it may get

    EventSourceHandle source = registerEventSource("Rotate");
    ASSERT_TRUE(reportEvent(source, EventType::Warning, 0, 7, {"newest record"}));
    ASSERT_TRUE(reportEvent(source, EventType::Warning, 0, 8, {"and one more"}));
    deregisterEventSource(source);

    std::ifstream previous(folder / "Rotate.log.1");
    std::string first;
    std::getline(previous, first);
    EXPECT_EQ(first, "oldest record");
    // The moved file keeps its full size, which shows it was renamed, not rewritten or cut.
    EXPECT_EQ(std::filesystem::file_size(folder / "Rotate.log.1"), 16u << 20);
    std::ifstream current(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(current, line);)
        lines.push_back(line);
    // Both new records are in the fresh file, so the second report did not rotate again.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("newest record"));
    EXPECT_TRUE(lines[1].ends_with("and one more"));
}

TEST(EventLog, SourceNameCannotLeaveTheFolder) {
    test::TempFolder state;
    test::ScopedEnv env("QUILLON_STATE_DIR", state.path().string());
    // A name with ".." components must still produce exactly one log file, inside the log folder.
    EventSourceHandle source = registerEventSource("../../escape");
    ASSERT_TRUE(reportEvent(source, EventType::Warning, 0, 1, {"x"}));
    deregisterEventSource(source);
    size_t files = 0;
    // Every regular file under the state folder is counted. Exactly one may exist, directly in
    // "eventlog", so the name's separators and dots neither climbed out nor made subfolders.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(state.path())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(entry.path().parent_path(), state.path() / "eventlog");
    }
    EXPECT_EQ(files, 1u);
    // This is where the name would land if it were joined to the folder unchanged.
    EXPECT_FALSE(std::filesystem::exists(state.path().parent_path().parent_path() / "escape.log"));
}

}  // namespace
}  // namespace platform
