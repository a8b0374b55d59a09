// Event-log records: type and id per level, the record layout, the cut lengths, the null handle.
#include <string>

#include <gtest/gtest.h>

#include "platform/event_log.h"
#include "shared/event_report.h"

namespace {

// Each test installs the in-memory sink before registering the source, and undoes both in reverse
// order, so every record written through source_ lands in sink_.
class EventReport : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setEventSink(&sink_);
        source_ = platform::registerEventSource("Korto7");
        ASSERT_NE(source_, nullptr);
    }
    void TearDown() override {
        platform::deregisterEventSource(source_);
        platform::setEventSink(nullptr);
    }
    platform::MemoryEventSink sink_;
    platform::EventSourceHandle source_ = nullptr;
};

struct LevelCase {
    int level;
    bool written;
    platform::EventType type;
    uint32_t id;
    const char *prefix;
};
// Levels 3, 5 and -1 write no record, so for them the type, id and prefix are never read.
const LevelCase kLevels[] = {
    {0, true, platform::EventType::Success, 0x00020000, "SDK : "},
    {1, true, platform::EventType::Error, 0xC0020001, "Error : "},
    {2, true, platform::EventType::Warning, 0x80020002, "Warning : "},
    {3, false, {}, 0, nullptr},
    {4, true, platform::EventType::Information, 0x40020004, "Information : "},
    {5, false, {}, 0, nullptr},
    {-1, false, {}, 0, nullptr},
};

TEST_F(EventReport, LevelDecidesTypeAndId) {
    for (const auto &c : kLevels) {
        SCOPED_TRACE(c.level);
        // The sink is emptied for each level, so each pass sees only its own record.
        sink_.clear();
        ReportToEventLog(source_, "Korto.V7.DLL", c.level, "front.cpp", "GenICam::Client::TLOpen", 7, "code %d", -1009);
        auto records = sink_.records();
        if (!c.written) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const auto &r = records[0];
        EXPECT_EQ(r.source, "Korto7");
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.eventId, c.id);
        EXPECT_EQ(r.category, 0);
        ASSERT_EQ(r.strings.size(), 1u);
        const std::string &s = r.strings[0];
        // "\n\r<message>\n\r<module>\n\r<file>\n\r<function>\n\r<line>\n\r<counter> \n"
        const std::string head = "\n\rcode -1009\n\rKorto.V7.DLL\n\rfront.cpp\n\rGenICam::Client::TLOpen\n\r7\n\r";
        // The message comes first and the line number last; only the counter after them changes
        // from call to call, so it is checked on its own.
        ASSERT_EQ(s.compare(0, head.size(), head), 0) << s;
        const std::string counter = s.substr(head.size());
        ASSERT_GE(counter.size(), 3u);
        EXPECT_EQ(counter.substr(counter.size() - 2), " \n");
        // At least one digit, then " \n": the first non-digit must be the space two places from
        // the end.
        EXPECT_EQ(counter.find_first_not_of("0123456789"), counter.size() - 2);
        // The message text is the level's prefix, then the record string, then a closing "\r\n";
        // at level 1 that is "Error : " + s + "\r\n".
        EXPECT_EQ(r.message, std::string(c.prefix) + s + "\r\n");
    }
}

TEST_F(EventReport, LongMessageIsCutThenRecordIsCut) {
    const std::string big(3000, 'x');
    ReportToEventLog(source_, "KtGigE.V7.DLL", 1, "f.cpp", "F", 1, "%s", big.c_str());
    auto records = sink_.records();
    ASSERT_EQ(records.size(), 1u);
    const std::string &s = records[0].strings[0];
    // After the leading "\n\r", the remaining 1022 characters are all x, so the module, file,
    // function, line and counter fields are cut off entirely.
    EXPECT_EQ(s.size(), 1024u);
    EXPECT_EQ(s.substr(0, 2), "\n\r");
    EXPECT_EQ(s.find_first_not_of('x', 2), std::string::npos);  // the message alone fills the record

}

TEST_F(EventReport, NullHandleWritesNothing) {
    // A null source handle produces no record instead of failing.
    ReportToEventLog(nullptr, "Korto.V7.DLL", 1, "f.cpp", "F", 1, "lost");
    EXPECT_TRUE(sink_.records().empty());
}

}  // namespace
