// Key store: typed values, names without regard to case, safe key paths, damaged files, values across
// processes.
#include "platform/key_store.h"

#include <fstream>
#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_folder.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Each test gets an empty temporary folder, and the environment points the store's root at its
// "registry" subfolder. env_ is declared after folder_, so it is built from an existing path and
// restored before the folder is removed.
class KeyStoreTest : public ::testing::Test {
protected:
    test::TempFolder folder_;
    test::ScopedEnv env_{"QUILLON_KEYSTORE_DIR", (folder_.path() / "registry").string()};
    // The key path used by most tests. Components are separated by backslashes, and the first
    // names the hive.
    const std::string key_ = "HKEY_CURRENT_USER\\Software\\Kestrana\\KortoData";
};

// The tests below set a root order: the dedicated variable first, then XDG_CONFIG_HOME, then HOME
// with ".config". The last two get the same fixed subpath. Each ScopedEnv is nested, so each later
// check runs with the earlier overrides still in place.
TEST_F(KeyStoreTest, RootFollowsTheEnvironment) {
    EXPECT_EQ(KeyStore::root(), folder_.path() / "registry");
    test::ScopedEnv none("QUILLON_KEYSTORE_DIR", std::nullopt);
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/some/config");
    EXPECT_EQ(KeyStore::root(), fs::path("/some/config/quillon/registry"));
    test::ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(KeyStore::root(), fs::path("/home/someone/.config/quillon/registry"));
}

TEST_F(KeyStoreTest, TypedValuesAndTypeMismatch) {
    ASSERT_TRUE(KeyStore::writeDword(key_, "Count", 7));
    // An empty string and an empty binary are stored values. Reading them back succeeds and is not
    // reported as NotFound.
    ASSERT_TRUE(KeyStore::writeString(key_, "Name", ""));
    ASSERT_TRUE(KeyStore::writeBinary(key_, "Blob", {}));
    EXPECT_EQ(*KeyStore::readDword(key_, "Count"), 7u);
    EXPECT_EQ(*KeyStore::readString(key_, "Name"), "");
    EXPECT_TRUE(KeyStore::readBinary(key_, "Blob")->empty());

    // A reader of another type fails with WrongType instead of converting the stored value.
    auto wrong = KeyStore::readString(key_, "Count");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is(KeyStoreCode::WrongType));
    EXPECT_TRUE(KeyStore::readDword(key_, "Blob").error().is(KeyStoreCode::WrongType));

    // A 64-bit value is never cut to 32 bits: through readDword it is another type, and the other way round.
    ASSERT_TRUE(KeyStore::writeQword(key_, "Total", 0x1'0000'0005ull));
    // 0x1'0000'0005 needs 33 bits. Its low 32 bits alone would read as 5, so a readDword must fail
    // here and not give that.
    EXPECT_EQ(*KeyStore::readQword(key_, "Total"), 0x1'0000'0005ull);
    EXPECT_TRUE(KeyStore::readDword(key_, "Total").error().is(KeyStoreCode::WrongType));
    EXPECT_TRUE(KeyStore::readQword(key_, "Count").error().is(KeyStoreCode::WrongType));

    // A write of another type replaces the value and its type.
    ASSERT_TRUE(KeyStore::writeString(key_, "Count", "seven"));
    EXPECT_EQ(*KeyStore::readString(key_, "Count"), "seven");
}

TEST_F(KeyStoreTest, MissingKeysAndValuesReadAsNotFound) {
    // Nothing was created yet, so a read reports NotFound, not Io.
    EXPECT_TRUE(KeyStore::readDword(key_, "Count").error().is(KeyStoreCode::NotFound));
    EXPECT_FALSE(KeyStore::keyExists(key_));
    ASSERT_TRUE(KeyStore::createKey(key_));
    EXPECT_TRUE(KeyStore::keyExists(key_));
    EXPECT_TRUE(KeyStore::readString(key_, "Absent").error().is(KeyStoreCode::NotFound));
    // A key created with no values lists none. Deleting an absent value or an absent subkey
    // reports NotFound, not success.
    EXPECT_TRUE(KeyStore::values(key_).empty());
    EXPECT_TRUE(KeyStore::deleteValue(key_, "Absent").error().is(KeyStoreCode::NotFound));
    EXPECT_TRUE(KeyStore::deleteKey(key_ + "\\Nope").error().is(KeyStoreCode::NotFound));
}

TEST_F(KeyStoreTest, NamesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    ASSERT_TRUE(KeyStore::writeDword(key_, "SerialNumber", 1));
    // The same key and value, named in other case, update the existing value. The listing shows
    // the value keeps the spelling of its first write.
    ASSERT_TRUE(KeyStore::writeDword("hkey_current_user\\SOFTWARE\\kestrana\\kortodata", "SERIALNUMBER", 2));
    EXPECT_EQ(*KeyStore::readDword(key_, "serialnumber"), 2u);
    auto values = KeyStore::values(key_);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "SerialNumber");
    EXPECT_EQ(values[0].type, KeyValueType::Dword);

    ASSERT_TRUE(KeyStore::createKey("HKEY_CURRENT_USER\\Software\\Kestrana\\Quillon Suite 7"));
    // Subkeys come back with their stored spelling even though the parent is named here in upper
    // case.
    EXPECT_EQ(KeyStore::subkeys("HKEY_CURRENT_USER\\Software\\KESTRANA"),
              (std::vector<std::string>{"KortoData", "Quillon Suite 7"}));
}

TEST_F(KeyStoreTest, KeyPathsStayInsideTheRoot) {
    // These paths climb with "..", mix in a slash, start a name with a dot, or start it with a
    // slash. Writes to them still succeed and read back, so the store maps them to folders under
    // the root instead of refusing them.
    const std::string hostile[] = {
        "HKEY_CURRENT_USER\\..\\..\\escape",
        "HKEY_CURRENT_USER\\a/../../escape",
        "HKEY_CURRENT_USER\\.hidden",
        "HKEY_CURRENT_USER\\/etc",
    };
    for (const auto &key : hostile) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(KeyStore::writeDword(key, "v", 5));
        EXPECT_EQ(*KeyStore::readDword(key, "v"), 5u);
    }
    // Every file landed below the root, in folders that name no parent and hide nothing.
    const fs::path root = KeyStore::root();
    // Each entry under the fixture folder, taken relative to the root, must not start with "..".
    // The registry folder itself gives ".", which passes.
    for (const auto &entry : fs::recursive_directory_iterator(folder_.path())) {
        const std::string rel = fs::relative(entry.path(), root).string();
        EXPECT_NE(rel.substr(0, 2), "..") << entry.path();
    }
    EXPECT_FALSE(fs::exists(folder_.path() / "escape"));
    // The four paths became four distinct subkeys of the hive, so none was merged with another or
    // dropped.
    EXPECT_EQ(KeyStore::subkeys("HKEY_CURRENT_USER").size(), 4u);

    // An empty path, a lone separator, and an empty component between two separators are refused
    // with InvalidName.
    for (const char *bad : {"", "\\", "HKEY_CURRENT_USER\\\\Software"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(KeyStore::writeDword(bad, "v", 1).error().is(KeyStoreCode::InvalidName));
    }
}

TEST_F(KeyStoreTest, DeleteValueAndKeyWithSubkeys) {
    ASSERT_TRUE(KeyStore::writeDword(key_, "A", 1));
    ASSERT_TRUE(KeyStore::writeDword(key_, "B", 2));
    ASSERT_TRUE(KeyStore::writeDword(key_ + "\\Sub", "C", 3));
    // Value names match without case, so "a" deletes "A".
    ASSERT_TRUE(KeyStore::deleteValue(key_, "a"));
    EXPECT_TRUE(KeyStore::readDword(key_, "A").error().is(KeyStoreCode::NotFound));
    EXPECT_EQ(*KeyStore::readDword(key_, "B"), 2u);
    // Deleting the key also removes its subkey Sub, but leaves its parent in place.
    ASSERT_TRUE(KeyStore::deleteKey(key_));
    EXPECT_FALSE(KeyStore::keyExists(key_));
    EXPECT_FALSE(KeyStore::keyExists(key_ + "\\Sub"));
    EXPECT_TRUE(KeyStore::keyExists("HKEY_CURRENT_USER\\Software\\Kestrana"));
}

// The only file of the key's folder holding values.
fs::path valuesFileOf(const fs::path &root) {
    // Walks the whole tree for a file named ".key" whose folder is named "kortodata", the key's
    // last name in lower case. An empty path means none was found.
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == ".key" && entry.path().parent_path().filename() == "kortodata")
            return entry.path();
    return {};
}

TEST_F(KeyStoreTest, DamagedFilesAreErrorsNeverGarbage) {
    ASSERT_TRUE(KeyStore::writeDword(key_, "Count", 1234));
    ASSERT_TRUE(KeyStore::writeString(key_, "Name", "camera"));
    const fs::path file = valuesFileOf(KeyStore::root());
    ASSERT_FALSE(file.empty());
    std::string original;
    {
        std::ifstream in(file, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Cut at every length, and one byte changed at every place: never a value, always Io.
    auto expectIoError = [&](const std::string &content) {
        {
            // Each call replaces the whole file with the damaged content. Both values must then
            // fail to read, Count with Io.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << content;
        }
        auto count = KeyStore::readDword(key_, "Count");
        ASSERT_FALSE(count) << "read " << *count << " from a damaged file";
        EXPECT_TRUE(count.error().is(KeyStoreCode::Io));
        EXPECT_FALSE(KeyStore::readString(key_, "Name"));
    };
    // Every prefix of the file, from empty up to one byte short of the whole.
    for (size_t cut = 0; cut < original.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expectIoError(original.substr(0, cut));
    }
    for (size_t at = 0; at < original.size(); ++at) {
        SCOPED_TRACE("byte changed at " + std::to_string(at));
        std::string damaged = original;
        // XOR with 0x04 flips one bit, so each byte really changes and the file keeps its length.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x04);
        expectIoError(damaged);
    }
    // A new write sets the damaged file aside and starts the key afresh.
    ASSERT_TRUE(KeyStore::writeDword(key_, "Count", 99));
    EXPECT_EQ(*KeyStore::readDword(key_, "Count"), 99u);
    // The damaged file is kept beside the new one under the name ".key.corrupt" and is not
    // deleted.
    EXPECT_TRUE(fs::exists(file.parent_path() / ".key.corrupt"));
}

TEST_F(KeyStoreTest, ValuesSurviveANewProcess) {
    // The helper writes in a separate process. Reading here shows the values persist in files, and
    // the lookups "count" and "PATH" show names still match without case across processes.
    ASSERT_EQ(test::runHelper({"keystore-write", key_}), 0);
    EXPECT_EQ(*KeyStore::readDword(key_, "count"), 0xDEADBEEFu);
    // Backslashes, a newline, quotes, a percent sign and non-ASCII text must all come back
    // unchanged.
    EXPECT_EQ(*KeyStore::readString(key_, "PATH"), "C:\\Program Files\\Kestrana\n\"quoted\" %41 ünï");
    // The bytes include a zero, 0xFF and a newline, so binary data is not treated as text.
    EXPECT_EQ(*KeyStore::readBinary(key_, "Blob"), (std::vector<uint8_t>{0x00, 0xFF, 0x0A, 0x25, 0x20}));
    EXPECT_EQ(*KeyStore::readQword(key_, "Total"), 0x1'2345'6789ull);  // above 32 bits, whole
    // UINT64_MAX checks that the full unsigned 64-bit range comes back unchanged.
    EXPECT_EQ(*KeyStore::readQword(key_, "Highest"), UINT64_MAX);
    // The empty value name is a value of its own.
    EXPECT_EQ(*KeyStore::readString(key_, ""), "default value");
}

TEST_F(KeyStoreTest, WritersInTwoProcessesLoseNothing) {
    // Two helpers and this process each write kValues values under their own prefix at the same
    // time. 300 values at the end shows no write was lost when another process rewrote the file.
    constexpr int kValues = 100;
    pid_t a = test::startHelper({"keystore-writes", key_, "a", std::to_string(kValues)});
    pid_t b = test::startHelper({"keystore-writes", key_, "b", std::to_string(kValues)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (int i = 0; i < kValues; ++i)
        ASSERT_TRUE(KeyStore::writeDword(key_, "c" + std::to_string(i), i));
    // Both children are reaped before checking. A non-zero exit means a write in a helper failed.
    int sa = test::waitChild(a), sb = test::waitChild(b);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    EXPECT_EQ(KeyStore::values(key_).size(), 3u * kValues);
    for (const char *prefix : {"a", "b", "c"})
        for (int i = 0; i < kValues; ++i) {
            auto v = KeyStore::readDword(key_, prefix + std::to_string(i));
            ASSERT_TRUE(v) << v.error().text;
            EXPECT_EQ(*v, static_cast<uint32_t>(i));
        }
}

}  // namespace
}  // namespace platform
