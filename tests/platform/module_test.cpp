// Modules: loading by folder and plain file name only, symbol resolution, error texts, the folder of an
// address.
#include "platform/module.h"

#include <fstream>
#include <gtest/gtest.h>

#include "temp_folder.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

const fs::path kModuleFolder = fs::path(QUILLON_TEST_MODULE).parent_path();
const std::string kModuleName = fs::path(QUILLON_TEST_MODULE).filename().string();

TEST(Module, LoadsAndResolves) {
    auto module = Module::load(kModuleFolder, kModuleName);
    ASSERT_TRUE(module) << module.error().text;
    EXPECT_TRUE(module->isLoaded());
    EXPECT_TRUE(module->path().is_absolute());

    auto add = module->function<int (*)(int, int)>("quillonTestAdd");
    ASSERT_TRUE(add) << add.error().text;
    EXPECT_EQ((*add)(2, 3), 5);
    auto value = module->symbol("quillonTestValue");
    ASSERT_TRUE(value);
    EXPECT_EQ(*static_cast<int *>(*value), 42);

    auto missing = module->symbol("noSuchSymbol");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(ModuleCode::SymbolNotFound));
    EXPECT_NE(missing.error().text.find("noSuchSymbol"), std::string::npos);
    EXPECT_NE(missing.error().text.find(kModuleName), std::string::npos);

    // Moving hands the library over; the moved-from module resolves nothing.
    Module other = std::move(*module);
    EXPECT_TRUE(other.isLoaded());
    EXPECT_FALSE(module->isLoaded());
    EXPECT_FALSE(module->symbol("quillonTestAdd"));
    other.unload();
    EXPECT_FALSE(other.isLoaded());
}

TEST(Module, RejectsNamesThatCouldLeaveTheFolder) {
    for (const char *name : {"", ".", "..", "../bin/x.so", "sub/x.so", "/usr/lib/x.so"}) {
        SCOPED_TRACE(name);
        auto module = Module::load(kModuleFolder, name);
        ASSERT_FALSE(module);
        EXPECT_TRUE(module.error().is(ModuleCode::InvalidName));
    }
}

TEST(Module, MissingAndBrokenFilesFailWithTheirPath) {
    // A library that the search path would find is not found by file name alone.
    auto searched = Module::load(kModuleFolder, "libc.so.6");
    ASSERT_FALSE(searched);
    EXPECT_TRUE(searched.error().is(ModuleCode::NotFound));
    EXPECT_NE(searched.error().text.find((kModuleFolder / "libc.so.6").string()), std::string::npos);

    test::TempFolder folder;
    std::ofstream(folder / "Broken.so") << "not an ELF file";
    auto broken = Module::load(folder.path(), "Broken.so");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is(ModuleCode::LoadFailed));
    EXPECT_NE(broken.error().text.find("Broken.so"), std::string::npos);
}

TEST(Module, FolderOfAnAddress) {
    auto module = Module::load(kModuleFolder, kModuleName);
    ASSERT_TRUE(module);
    auto inside = module->function<const void *(*)()>("quillonTestAddress");
    ASSERT_TRUE(inside);
    EXPECT_EQ(Module::folderOf((*inside)()), fs::canonical(kModuleFolder));
    // An address in the program itself gives the program's folder.
    static int here = 0;
    EXPECT_EQ(Module::folderOf(&here), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_TRUE(Module::folderOf(nullptr).empty());
}

}  // namespace
}  // namespace platform
