// The unit library's rules without a device: the holder's user table with its retried open, unit codes,
// the address check and the firmware version texts.
#include <gtest/gtest.h>

#include <vector>

#include "holder_table.h"
#include "unit_text.h"

namespace {

using ktr8cam::HolderTable;

// add returns 1 for a null user or a full table, 2 for a duplicate, 0 on success, and the open
// callback runs once across all of these calls.
TEST(HolderTable, SlotsFillFromTheLowestAndAUserIsKeptOnce) {
    HolderTable table;
    int opens = 0;
    auto open = [&] {
        ++opens;
        return 0;
    };
    // One user more than the table holds, so that the last one can try to register into a full
    // table.
    std::vector<int> users(HolderTable::kSlots + 1);
    EXPECT_EQ(table.add(nullptr, open), 1);
    for (int i = 0; i < HolderTable::kSlots; ++i)
        EXPECT_EQ(table.add(&users[i], open), 0) << i;
    EXPECT_EQ(opens, 1) << "only the first registration opens the system";
    EXPECT_EQ(table.add(&users[HolderTable::kSlots], open), 1) << "a 33rd user finds no slot";
    EXPECT_EQ(table.count(), HolderTable::kSlots);
    EXPECT_EQ(table.add(&users[3], open), 2);
    EXPECT_EQ(table.count(), HolderTable::kSlots);

    EXPECT_EQ(table.remove(&users[3]), 0);
    EXPECT_EQ(table.remove(&users[7]), 0);
    EXPECT_EQ(table.remove(nullptr), 1);
    // With slots 3 and 7 freed, the lowest free slot, 3, is taken first.
    EXPECT_EQ(table.add(&users[HolderTable::kSlots], open), 0);  // takes slot 3
    EXPECT_EQ(table.remove(&users[HolderTable::kSlots]), 0);
    EXPECT_EQ(table.add(&users[7], open), 0);  // slot 3 again, the lowest free
    // Count trace: kSlots, minus 2 removed, plus 1, minus 1, plus 1, gives kSlots - 1.
    EXPECT_EQ(table.count(), HolderTable::kSlots - 1);

    // Users that are not registered are removed without effect; the results are ignored.
    for (int &u : users)
        (void)table.remove(&u);
    EXPECT_EQ(table.count(), 0);
    EXPECT_TRUE(table.opened()) << "the system stays open without users";
    EXPECT_EQ(table.add(&users[0], open), 0);
    // Adding to the emptied table does not open again: open is still counted once.
    EXPECT_EQ(opens, 1);
}

TEST(HolderTable, AFailedOpenIsReportedAndTriedAgainAtTheNextRegistration) {
    HolderTable table;
    // The open results are used in order: add returns each non-zero result and retries at the next
    // add, and stops calling open once one succeeds, so 4 adds make 3 calls.
    std::vector<int> results{9, 5, 0};  // discovery failed, transport failed, then success
    size_t calls = 0;
    auto open = [&] { return results[calls++]; };
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(table.add(&a, open), 9);
    EXPECT_FALSE(table.opened());
    EXPECT_EQ(table.add(&b, open), 5);
    EXPECT_EQ(table.add(&c, open), 0);
    EXPECT_TRUE(table.opened());
    EXPECT_EQ(table.add(&d, open), 0);
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(table.count(), 4) << "users whose registration failed stay registered";
}

// Only the five exact codes map to 0–4; case differences, a trailing space, an empty name or a
// longer code all give 5.
TEST(UnitCodes, TheFirstExactMatchOrNone) {
    const struct {
        const char *name;
        int index;
    } cases[] = {{"R8_D", 0}, {"R8_R", 1},  {"R8_L", 2}, {"YA_R", 3}, {"YA_L", 4},
                 {"r8_l", 5}, {"R8_L ", 5}, {"", 5},     {"R8F_L", 5}};
    for (const auto &c : cases)
        EXPECT_EQ(ktr8cam::unitCodeIndex(c.name), c.index) << c.name;
}

TEST(AddressCheck, MaskOctetsMustMatchTheHostAndEveryOctetTheRange) {
    TDEVICE_IP_RANGE any;
    TDEVICE_IP_RANGE lastTenToTwenty;
    // Only the last octet is limited, to 10 through 20; a default-built range accepts every value.
    lastTenToTwenty.octets[3] = {10, 20};
    const struct {
        const char *mask, *host, *device;
        const TDEVICE_IP_RANGE *range;
        bool valid;
    } cases[] = {
        {"255.255.255.0", "192.168.1.5", "192.168.1.20", &any, true},
        {"255.255.255.0", "192.168.2.5", "192.168.1.20", &any, false},
        {"255.255.0.0", "192.168.2.5", "192.168.1.20", &any, true},
        {"255.255.255.0", "192.168.1.5", "192.168.1.21", &lastTenToTwenty, false},
        {"0.0.0.0", "192.168.1.5", "192.168.1.21", &lastTenToTwenty, false},
        {"255.255.255.0", "192.168.1.5", "192.168.1.10", &lastTenToTwenty, true},
        {"255.255.255.0", "192.168.1.5", "192.168.01.20", &any, false},  // texts, not numbers, are compared
        {"", "", "10.0.0.1", &any, true},  // an unknown adapter checks the range only
    };
    for (const auto &c : cases)
        EXPECT_EQ(ktr8cam::isValidIp(c.mask, c.host, c.device, *c.range), c.valid)
            << c.mask << " " << c.host << " " << c.device;
}

// "M:" introduces the MCU version and "F:" the FPGA version; any part that is missing stays 0.
TEST(FirmwareVersion, McuBetweenTheMarksAndFpgaAfterThem) {
    const struct {
        const char *text;
        TVERSION_INFO mcu, fpga;
    } cases[] = {
        {"M: 1.2.3 F: 4.5.6", {1, 2, 3}, {4, 5, 6}}, {"M:0.9.1 F:1.0.0", {0, 9, 1}, {1, 0, 0}},
        {"M: 2..0.7.9 F: 3", {2, 0, 7}, {3, 0, 0}},  // empty tokens are skipped, a fourth is ignored
        {"F: 4.5.6", {0, 0, 0}, {4, 5, 6}},          {"unrelated", {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        TVERSION_INFO mcu, fpga;
        ktr8cam::splitFirmwareVersion(c.text, mcu, fpga);
        // Compared as vectors, so a failure prints all three parts at once.
        EXPECT_EQ(std::vector<int>({mcu.nMajor, mcu.nMinor, mcu.nRevision}),
                  std::vector<int>({c.mcu.nMajor, c.mcu.nMinor, c.mcu.nRevision}))
            << c.text;
        EXPECT_EQ(std::vector<int>({fpga.nMajor, fpga.nMinor, fpga.nRevision}),
                  std::vector<int>({c.fpga.nMajor, c.fpga.nMinor, c.fpga.nRevision}))
            << c.text;
    }
}

}  // namespace
