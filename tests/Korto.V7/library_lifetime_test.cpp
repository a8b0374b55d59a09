// Loading transport modules by interface kind, library close, key-store values and the last error.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <thread>

#include "front_fixture.h"
#include "korto/korto.h"
#include "platform/key_store.h"

namespace {

// Key-store path under which the front reads UseMultiBankCamera and CTIFilePath; the CoaXPress
// test writes and reads values here to steer which module file gets loaded and which description
// path it receives.
constexpr char kApplicationKey[] = "HKEY_CURRENT_USER\\Software\\Kestrana\\Quillon Suite 7\\APPLICATION_DATA";

// One row of the load table: the module files placed in the front's folder and how each is built,
// whether TLOpen afterwards yields a handle, and the exact last-error text that GCInitLib leaves
// behind.
struct LoadCase {
    const char *name;
    std::vector<std::pair<std::string, ModuleBuild>> modules;
    bool systemOpens; ///< TLOpen finds the GigE Vision module
    const char *lastError;
};

// GCInitLib reports success in every row, so a failed kind shows only through the last-error text
// and through TLOpen. The text names a failure even when other kinds loaded, and it is empty only
// in the row where all four modules load.
TEST(KortoLibrary, LoadingRecordsTheLastKindThatFailed) {
    const LoadCase cases[] = {
        {"no module at all", {}, false, "GCInitLib() : Korto module could not be found."},
        {"only GigE",
         {{"KortoGigE.so", ModuleBuild::Complete}},
         true,
         "GCInitLib() : Korto module could not be found."},
        {"USB module without entry",
         {{"KortoGigE.so", ModuleBuild::Complete}, {"KortoUSB.so", ModuleBuild::WithoutEntry}},
         true,
         "GCInitLib() : Korto module was loaded successfully but function could not be found."},
        {"USB entry returns nothing",
         {{"KortoGigE.so", ModuleBuild::Complete}, {"KortoUSB.so", ModuleBuild::EntryReturnsNull}},
         true,
         "GCInitLib() : General error."},
        {"GigE entry returns nothing, every other kind present",
         {{"KortoGigE.so", ModuleBuild::EntryReturnsNull},
          {"KortoCL.so", ModuleBuild::Complete},
          {"KortoCXP.so", ModuleBuild::Complete},
          {"KortoUSB.so", ModuleBuild::Complete}},
         false,
         "GCInitLib() : General error."},
        {"every kind present",
         {{"KortoGigE.so", ModuleBuild::Complete},
          {"KortoCL.so", ModuleBuild::Complete},
          {"KortoCXP.so", ModuleBuild::Complete},
          {"KortoUSB.so", ModuleBuild::Complete}},
         true,
         ""},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds a fresh folder, so modules and records from one row never leak into the
        // next.
        FrontFolder front(c.modules);
        EXPECT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
        EXPECT_EQ(front.lastErrorText(), c.lastError);
        TL_HANDLE tl = nullptr;
        // TLOpen depends only on the GigE module. The row where only GigE's entry returns null
        // fails here although CL, CXP and USB all loaded, while the rows with a broken USB module
        // still open.
        EXPECT_EQ(FRONT_FN(front, TLOpen)(&tl), c.systemOpens ? GC_ERR_SUCCESS : GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(tl != nullptr, c.systemOpens);
        EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
    }
}

// The default folder lets the GigE module load while USB is missing, so both a success record and
// a failure record are produced by the same GCInitLib.
TEST(KortoLibrary, RecordsLoadingAndUnloading) {
    FrontFolder front;
    ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
    EXPECT_TRUE(front.hasRecord("Information", "Korto.V7.dll was Loaded.", "GenICam::Client::GCInitLib"));
    EXPECT_TRUE(
        front.hasRecord("Information", "Loading KortoGigE.so succeeded.", "CKortoFactory::AllocateKorto"));
    EXPECT_TRUE(front.hasRecord("Error", "Loading KortoUSB.so failed.", "CKortoFactory::AllocateKorto"));
    EXPECT_TRUE(front.hasRecord("Error", "Korto module could not be found.",
                                "GenICam::Client::AllocateInterfaceModule"));
    ASSERT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
    EXPECT_TRUE(
        front.hasRecord("Information", "Unloading GigE succeeded.", "CKortoFactory::DeallocateKorto"));
    EXPECT_TRUE(front.hasRecord("Information", "Korto.V7.dll was unloaded.", "GenICam::Client::GCCloseLib"));
    // The module field is spelled "Korto.V7.DLL" on every record, while the message text says
    // "Korto.V7.dll". Both spellings are compared exactly, so they must be kept apart.
    for (const FrontRecord &r : front.records()) {
        EXPECT_EQ(r.module, "Korto.V7.DLL");
        EXPECT_TRUE(r.sourceFile == "GenTL_v1_3" || r.sourceFile == "KortoFactory") << r.sourceFile;
    }
}

TEST(KortoLibrary, CloseDeletesTheSystemObjectWithoutExitObject) {
    FrontFolder front;
    ModuleControl *gige = front.control("KortoGigE.so"); // keeps the file mapped after the front frees it
    ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
    EXPECT_EQ(gige->entryCalls, 1);
    // For GigE the front passes a null description path but a real event-log handle to the entry
    // function.
    EXPECT_TRUE(gige->entryPathWasNull);
    EXPECT_NE(gige->entryEventLog, nullptr);
    ASSERT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
    // Closing deletes the system object exactly once and never goes through ExitObject, so any
    // cleanup a module does must live in its destructor.
    EXPECT_EQ(gige->systemsDeleted, 1);
    EXPECT_EQ(gige->exitObjectCalls, 0);
    // Closed: nothing is loaded any more.
    TL_HANDLE tl = nullptr;
    EXPECT_EQ(FRONT_FN(front, TLOpen)(&tl), GC_ERR_INVALID_HANDLE);
}

TEST(KortoLibrary, InitialisingAgainLoadsOnlyWhatIsMissing) {
    FrontFolder front(
        {{"KortoGigE.so", ModuleBuild::Complete}, {"KortoUSB.so", ModuleBuild::EntryReturnsNull}});
    ModuleControl *gige = front.control("KortoGigE.so");
    ModuleControl *usb = front.control("KortoUSB.so");
    ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
    // The second GCInitLib and the per-kind GigE init must not call GigE's entry again, because
    // the module is already held.
    ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
    EXPECT_EQ(FRONT_FN(front, GCInitMultiIFLib)(Korto_GIGE, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(gige->entryCalls, 1);
    // A module whose entry gave nothing stays unloaded and is tried again.
    EXPECT_EQ(usb->entryCalls, 2);
    EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
}

TEST(KortoLibrary, MultiInterfaceInitAndClosePerKind) {
    FrontFolder front({{"KortoGigE.so", ModuleBuild::Complete}, {"KortoUSB.so", ModuleBuild::Complete}});
    auto initKind = FRONT_FN(front, GCInitMultiIFLib);
    auto closeKind = FRONT_FN(front, GCCloseMultiIFLib);
    auto openKind = FRONT_FN(front, TLOpenMultiIF);
    ModuleControl *gige = front.control("KortoGigE.so");
    ModuleControl *usb = front.control("KortoUSB.so");

    EXPECT_EQ(initKind(Korto_GIGE, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(front.lastErrorText(), "");
    // Initialising one kind loads only that kind's module.
    EXPECT_EQ(usb->entryCalls, 0);
    // An unknown kind number still returns success; only the last-error text reports it.
    EXPECT_EQ(initKind(7, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(front.lastErrorText(), "GCInitLib() : Undefined module name.");
    EXPECT_EQ(initKind(Korto_CL, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(front.lastErrorText(), "GCInitLib() : Korto module could not be found.");
    EXPECT_EQ(initKind(Korto_USB, nullptr), GC_ERR_SUCCESS);

    TL_HANDLE tl = nullptr;
    int32_t kind = Korto_USB;
    // TLOpenMultiIF takes the kind through a pointer. A kind that is not loaded (CL) and an
    // unknown kind (9) both give GC_ERR_INVALID_HANDLE.
    EXPECT_EQ(openKind(&tl, &kind), GC_ERR_SUCCESS);
    kind = Korto_CL;
    EXPECT_EQ(openKind(&tl, &kind), GC_ERR_INVALID_HANDLE);
    kind = 9;
    EXPECT_EQ(openKind(&tl, &kind), GC_ERR_INVALID_HANDLE);
    kind = Korto_GIGE;
    gige->initObjectResult = 2; // accepted by TLOpen, not by TLOpenMultiIF
    // With InitObject returning 2, TLOpenMultiIF answers GC_ERR_NOT_AVAILABLE, while TLOpen below
    // still succeeds. Returning 0 then makes TLOpen fail with GC_ERR_ERROR and write an error
    // record.
    EXPECT_EQ(openKind(&tl, &kind), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(FRONT_FN(front, TLOpen)(&tl), GC_ERR_SUCCESS);
    gige->initObjectResult = 0;
    EXPECT_EQ(FRONT_FN(front, TLOpen)(&tl), GC_ERR_ERROR);
    EXPECT_TRUE(front.hasRecord("Error", "InitObject() was failed.", "GenICam::Client::TLOpen"));

    // Closing USB deletes its system but leaves the library loaded, since GigE is still open. Only
    // closing the last kind writes the unload record, attributed to GCCloseMultiIFLib.
    EXPECT_EQ(closeKind(Korto_USB), GC_ERR_SUCCESS);
    EXPECT_EQ(usb->systemsDeleted, 1);
    EXPECT_FALSE(front.hasRecord("Information", "Korto.V7.dll was unloaded."));
    EXPECT_EQ(closeKind(Korto_GIGE), GC_ERR_SUCCESS);
    EXPECT_EQ(gige->systemsDeleted, 1);
    EXPECT_TRUE(
        front.hasRecord("Information", "Korto.V7.dll was unloaded.", "GenICam::Client::GCCloseMultiIFLib"));
}

// Two fresh folders both hold the single-bank and the multi-bank CoaXPress files; only the
// key-store values decide which one the front loads.
TEST(KortoLibrary, CoaXPressModuleFileAndDescriptionPathComeFromTheKeyStore) {
    {
        FrontFolder front({{"KortoCXP.so", ModuleBuild::Complete}, {"KortoCXPEx.so", ModuleBuild::Complete}});
        ModuleControl *cxp = front.control("KortoCXP.so");
        ModuleControl *cxpEx = front.control("KortoCXPEx.so");
        ASSERT_EQ(FRONT_FN(front, GCInitMultiIFLib)(Korto_CXP, nullptr), GC_ERR_SUCCESS);
        // Absent: written as 0, and the single-bank module is taken.
        auto written = platform::KeyStore::readDword(kApplicationKey, "UseMultiBankCamera");
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, 0u);
        EXPECT_EQ(cxp->entryCalls, 1);
        EXPECT_EQ(cxpEx->entryCalls, 0);
        // The CoaXPress entry gets a non-null empty path when CTIFilePath is absent, unlike GigE,
        // which gets null.
        EXPECT_FALSE(cxp->entryPathWasNull);
        EXPECT_EQ(cxp->entryPath, "");
        EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
    }
    {
        FrontFolder front({{"KortoCXP.so", ModuleBuild::Complete}, {"KortoCXPEx.so", ModuleBuild::Complete}});
        // The values are written before GCInitLib, which is when the front reads them. A value of
        // 1 selects KortoCXPEx.so, and CTIFilePath becomes that module's description path.
        ASSERT_TRUE(platform::KeyStore::writeDword(kApplicationKey, "UseMultiBankCamera", 1));
        ASSERT_TRUE(
            platform::KeyStore::writeString(kApplicationKey, "CTIFilePath", "/opt/grabber/board.xml"));
        ModuleControl *cxp = front.control("KortoCXP.so");
        ModuleControl *cxpEx = front.control("KortoCXPEx.so");
        ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
        EXPECT_EQ(cxp->entryCalls, 0);
        ASSERT_EQ(cxpEx->entryCalls, 1);
        EXPECT_EQ(cxpEx->entryPath, "/opt/grabber/board.xml");
        EXPECT_TRUE(front.hasRecord("Information", "Loading KortoCXPEx.so succeeded."));
        EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
    }
}

TEST(KortoLibrary, ModulesComeOnlyFromTheFrontsOwnFolder) {
    // A module in the working directory is never picked up.
    FrontFolder front(ModuleList{});
    const std::filesystem::path elsewhere = front.folder() / "cwd";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::copy_file(KORTO_TEST_MODULE_COMPLETE, elsewhere / "KortoGigE.so");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere);
    EXPECT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
    // The working directory is restored right after the call, so later checks and tests do not run
    // inside the temporary folder.
    std::filesystem::current_path(before);
    TL_HANDLE tl = nullptr;
    // No handle proves the copy in the current directory was ignored.
    EXPECT_EQ(FRONT_FN(front, TLOpen)(&tl), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
}

TEST(KortoLibrary, CloseWithoutInitialisationWritesNothing) {
    FrontFolder front;
    // Both close calls succeed without a prior init and write no record at all.
    EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
    EXPECT_EQ(FRONT_FN(front, GCCloseMultiIFLib)(Korto_GIGE), GC_ERR_SUCCESS);
    EXPECT_TRUE(front.records().empty());
}

TEST(KortoLibrary, AllocateInterfaceModuleFillsTheCallersVariable) {
    FrontFolder front;
    // The two C++ entry points are looked up by their exported symbol names and cast to the
    // matching function types.
    auto allocate = front.fn<GC_ERROR (*)(Korto_INTERFACE, void **, IKorto *&)>(
        "_ZN7GenICam6Client23AllocateInterfaceModuleE15Korto_INTERFACEPPvRP6IKorto");
    auto deallocate = front.fn<GC_ERROR (*)(Korto_INTERFACE)>(
        "_ZN7GenICam6Client25DeallocateInterfaceModuleE15Korto_INTERFACE");
    ModuleControl *gige = front.control("KortoGigE.so");
    IKorto *korto = nullptr;
    EXPECT_EQ(allocate(Korto_GIGE, nullptr, korto), GC_ERR_SUCCESS);
    ASSERT_NE(korto, nullptr);
    // Allocating a kind that is already allocated returns GC_ERR_RESOURCE_IN_USE.
    EXPECT_EQ(allocate(Korto_GIGE, nullptr, korto), GC_ERR_RESOURCE_IN_USE);
    IKorto *other = nullptr;
    // USB has no module in the default folder, so the call fails and leaves the caller's variable
    // null.
    EXPECT_EQ(allocate(Korto_USB, nullptr, other), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(other, nullptr);
    // The caller owns the returned object; deleting it runs the test system's destructor, which is
    // what the count below shows.
    delete korto; // the caller's object
    EXPECT_EQ(gige->systemsDeleted, 1);
    EXPECT_EQ(deallocate(Korto_GIGE), GC_ERR_SUCCESS);
    // Deallocate succeeds once for the kind; a second call returns GC_ERR_ERROR.
    EXPECT_EQ(deallocate(Korto_GIGE), GC_ERR_ERROR);
}

TEST(KortoLastError, SizeProtocol) {
    FrontFolder front;
    auto getLastError = FRONT_FN(front, GCGetLastError);
    ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
    const std::string expected = "GCInitLib() : Korto module could not be found.";

    GC_ERROR code = 4711; // the caller's own: never written
    size_t size = 0;
    // A null buffer asks only for the size, which includes the terminator: a text of 46 characters
    // yields 47.
    ASSERT_EQ(getLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, expected.size() + 1);

    std::vector<char> text(size, 'x');
    size_t exact = size;
    ASSERT_EQ(getLastError(&code, text.data(), &exact), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(text.data()), expected);
    EXPECT_EQ(exact, expected.size() + 1);

    // The buffer is one byte short. The call fails, writes the needed size back, and zeroes the
    // first byte. It neither changes the stored text nor touches the error code.
    std::vector<char> small(expected.size(), 'x');
    size_t smallSize = small.size();
    EXPECT_EQ(getLastError(&code, small.data(), &smallSize), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(smallSize, expected.size() + 1); // the size it needs
    EXPECT_EQ(small[0], '\0');
    // The text asked for is still there for the second try.
    EXPECT_EQ(front.lastErrorText(), expected);
    EXPECT_EQ(code, 4711);

    // A null code pointer or a null size pointer each fails, and the failure replaces the stored
    // text with its own message.
    EXPECT_EQ(getLastError(nullptr, text.data(), &exact), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(front.lastErrorText(), "piErrorCode is invalid");
    EXPECT_EQ(getLastError(&code, text.data(), nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(front.lastErrorText(), "piSize is invalid");
    EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
}

TEST(KortoLastError, EachThreadSeesItsOwn) {
    FrontFolder front;
    ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
    auto readPort = FRONT_FN(front, GCReadPort);
    auto eventKill = FRONT_FN(front, EventKill);
    // The barrier makes both threads fail before either one reads. If the texts were shared, one
    // thread would see the other's message.
    std::barrier bothFailed(2);
    std::string seenA, seenB;
    std::thread a([&] {
        // A null port handle is rejected before the four-byte buffer is used.
        char buffer[4];
        size_t size = sizeof buffer;
        EXPECT_EQ(readPort(nullptr, 0, buffer, &size), GC_ERR_INVALID_PARAMETER);
        bothFailed.arrive_and_wait();
        seenA = front.lastErrorText();
    });
    std::thread b([&] {
        EXPECT_EQ(eventKill(nullptr), GC_ERR_INVALID_PARAMETER);
        bothFailed.arrive_and_wait();
        seenB = front.lastErrorText();
    });
    a.join();
    b.join();
    EXPECT_EQ(seenA, "GCReadPort() hPort is invalid");
    EXPECT_EQ(seenB, "EventKill is invalid");
    // This thread's own record is untouched by both.
    EXPECT_EQ(front.lastErrorText(), "GCInitLib() : Korto module could not be found.");
    EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
}

} // namespace
