// The exported function layer: handle-class checks, pass-through of module results, conversions and size
// rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>

#include "front_fixture.h"
#include "korto/korto.h"

namespace {

// One bit per kind of handle that handleOf returns, so ExportCase::accepted can combine them; for
// example, D | R is 12.
enum HandleClass : unsigned { S = 1, I = 2, D = 4, R = 8, T = 16, E = 32 };
// Every bit, so a test can walk the classes an export accepts or refuses.
constexpr HandleClass kAllClasses[] = {S, I, D, R, T, E};

/// A front with the complete module loaded and one handle of every class.
class KortoExports : public ::testing::Test {
protected:
    // The library must be initialised before any handle is opened; the default FrontFolder holds
    // the complete KortoGigE.so, whose control block reopen then uses.
    void SetUp() override {
        ASSERT_EQ(FRONT_FN(front, GCInitLib)(), GC_ERR_SUCCESS);
        control = front.control("KortoGigE.so");
        reopen();
    }
    /// Opens (again) one handle of every class, whatever the module is set to answer.
    void reopen() {
        // The module's configured answers are saved and then forced to success, so the opens below
        // cannot fail because of a test's failure settings; they are restored afterwards.
        const GC_ERROR result = control->result;
        const int initObject = control->initObjectResult;
        control->result = GC_ERR_SUCCESS;
        control->initObjectResult = 1;
        // Each handle is opened from its parent: system, interface, device, the device's remote
        // port, a stream of the device, and an EVENT_NEW_BUFFER event on the stream.
        ASSERT_EQ(FRONT_FN(front, TLOpen)(&tl), GC_ERR_SUCCESS);
        ASSERT_EQ(FRONT_FN(front, TLOpenInterface)(tl, "IF0", &iface), GC_ERR_SUCCESS);
        ASSERT_EQ(FRONT_FN(front, IFOpenDevice)(iface, "DEV0", DEVICE_ACCESS_CONTROL, &device),
                  GC_ERR_SUCCESS);
        ASSERT_EQ(FRONT_FN(front, DevGetPort)(device, &remote), GC_ERR_SUCCESS);
        ASSERT_EQ(FRONT_FN(front, DevOpenDataStream)(device, "DS0", &stream), GC_ERR_SUCCESS);
        ASSERT_EQ(FRONT_FN(front, GCRegisterEvent)(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        control->result = result;
        control->initObjectResult = initObject;
        // The counter is cleared after the opens, so a test counts only the module calls of its
        // own export.
        control->calls = 0;
    }
    void TearDown() override { EXPECT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS); }

    // A value outside the enum yields nullptr.
    void *handleOf(HandleClass c) const {
        switch (c) {
        case S:
            return tl;
        case I:
            return iface;
        case D:
            return device;
        case R:
            return remote;
        case T:
            return stream;
        case E:
            return event;
        }
        return nullptr;
    }

    // Declared first, so it is built, with its default module list, before SetUp asks it for the
    // control block.
    FrontFolder front;
    ModuleControl *control = nullptr;
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    DEV_HANDLE device = nullptr;
    PORT_HANDLE remote = nullptr;
    DS_HANDLE stream = nullptr;
    EVENT_HANDLE event = nullptr;
};

/// One export called with a given handle and otherwise sound arguments.
struct ExportCase {
    const char *name;
    unsigned accepted; ///< the classes it takes
    /// Its result when every module operation fails with GC_ERR_IO (the three
    /// truth-valued system operations answer 0, the status-valued device ones 5).
    GC_ERROR onModuleFailure;
    bool writesRecord = true; ///< refusals write an error record
    // Gets the front and the handle under test; every other argument is one of the shared buffers
    // below, or a constant.
    std::function<GC_ERROR(const FrontFolder &, void *)> call;
};

// Buffers the calls write into; a test runs one call at a time.
char text[256];
// Exports write the needed size back through this, so sz() or an assignment resets it before each
// call.
size_t size;
INFO_DATATYPE type;
uint32_t u32;
bool8_t flag;
void *out;
PORT_REGISTER_STACK_ENTRY entry;
const unsigned char mac[6] = {0, 1, 2, 3, 4, 5};
// TLGetDiscoveryInfo rewrites these sizes, so its row refills all five with 64 before each call.
std::array<size_t, 5> fieldSizes;
// The fifth discovery output; the first four go to the 64-byte slices of text at offsets 0, 64,
// 128 and 192.
char fields[1][64];
// The comma expression first resets size to the full 256 bytes of text, then returns its address.
size_t *sz() {
    return size = sizeof text, &size;
}

// Rows expecting GC_ERR_SUCCESS as onModuleFailure, such as TLClose or DevSetMultiCastMode, must
// succeed even in the failing pass of ModuleResultsPassThrough; the GC_ERR_ERROR rows are the
// truth- and status-valued operations.
std::vector<ExportCase> exportCases() {
    constexpr GC_ERROR io = GC_ERR_IO;
// The lambdas capture nothing because the handle and front arrive as parameters and the buffers
// are globals. F looks an export up by its own name and casts it to that declaration's type. Both
// macros are undefined after the table. Forms such as &(size = 4) set size and pass its address in
// one expression.
#define CALL(expr) [](const FrontFolder &f, void *h) -> GC_ERROR { return expr; }
#define F(name) FRONT_FN(f, name)
    return {
        {"TLClose", S, GC_ERR_SUCCESS, true, CALL(F(TLClose)(h))},
        {"TLGetInfo", S, io, true, CALL(F(TLGetInfo)(h, TL_INFO_ID, &type, text, sz()))},
        {"TLGetNumInterfaces", S, GC_ERR_ERROR, true, CALL(F(TLGetNumInterfaces)(h, &u32))},
        {"TLUpdateInterfaceList", S, GC_ERR_ERROR, true, CALL(F(TLUpdateInterfaceList)(h, &flag, 10))},
        {"TLGetInterfaceID", S, io, true, CALL(F(TLGetInterfaceID)(h, 0, text, sz()))},
        {"TLGetInterfaceInfo", S, io, true,
         CALL(F(TLGetInterfaceInfo)(h, "IF0", INTERFACE_INFO_ID, &type, text, sz()))},
        {"TLOpenInterface", S, io, true, CALL(F(TLOpenInterface)(h, "IF0", &out))},
        {"TLGetDiscoveryInfo", I, io, true,
         CALL(
             (fieldSizes = {64, 64, 64, 64, 64},
              F(TLGetDiscoveryInfo)(h, 0, text, &fieldSizes[0], text + 64, &fieldSizes[1], text + 128,
                                    &fieldSizes[2], text + 192, &fieldSizes[3], fields[0], &fieldSizes[4])))},
        {"IFClose", I, io, true, CALL(F(IFClose)(h))},
        {"IFGetInfo", I, io, true, CALL(F(IFGetInfo)(h, INTERFACE_INFO_ID, &type, text, sz()))},
        {"IFGetNumDevices", I, io, true, CALL(F(IFGetNumDevices)(h, &u32))},
        {"IFGetDeviceID", I, io, true, CALL(F(IFGetDeviceID)(h, 0, text, sz()))},
        {"IFUpdateDeviceList", I, io, true, CALL(F(IFUpdateDeviceList)(h, &flag, 10))},
        {"IFGetDeviceInfo", I, io, true,
         CALL(F(IFGetDeviceInfo)(h, "DEV0", DEVICE_INFO_MODEL, &type, text, sz()))},
        {"IFOpenDevice", I, io, true, CALL(F(IFOpenDevice)(h, "DEV0", DEVICE_ACCESS_CONTROL, &out))},
        {"IFSetForceIP", I, io, true, CALL(F(IFSetForceIP)(h, mac, 0xA9FE0A02, 0xFFFF0000, 0, 100))},
        {"IFSetIgnoreSubnetDiscover", I, GC_ERR_SUCCESS, true, CALL(F(IFSetIgnoreSubnetDiscover)(h, 1))},
        {"DevGetInfo", D, io, true, CALL(F(DevGetInfo)(h, DEVICE_INFO_MODEL, &type, text, sz()))},
        {"DevClose", D, io, true, CALL(F(DevClose)(h))},
        {"DevGetPort", D | R, io, true, CALL(F(DevGetPort)(h, &out))},
        {"DevGetNumDataStreams", D | R, io, true, CALL(F(DevGetNumDataStreams)(h, &u32))},
        {"DevGetDataStreamID", D | R, io, true, CALL(F(DevGetDataStreamID)(h, 0, text, sz()))},
        {"DevOpenDataStream", D | R, io, true, CALL(F(DevOpenDataStream)(h, "DS0", &out))},
        {"DevSetEventControl", D, io, true,
         CALL(F(DevSetEventControl)(h, 0x9001, "Test", 4, nullptr, nullptr))},
        {"DevSetHeartBeatTimeout", D, GC_ERR_SUCCESS, true, CALL(F(DevSetHeartBeatTimeout)(h, 3000))},
        {"DevGetHeartBeatTimeout", D, GC_ERR_SUCCESS, true, CALL(F(DevGetHeartBeatTimeout)(h, &u32))},
        {"DevSetHeartBeatTimeoutCheckCount", D, GC_ERR_ERROR, true,
         CALL(F(DevSetHeartBeatTimeoutCheckCount)(h, 3))},
        {"DevGetHeartBeatTimeoutCheckCount", D, GC_ERR_ERROR, true,
         CALL(F(DevGetHeartBeatTimeoutCheckCount)(h, &u32))},
        {"DevSetHeartBeatUse", D, GC_ERR_ERROR, true, CALL(F(DevSetHeartBeatUse)(h, 1))},
        {"DevUseQueueManager", D, GC_ERR_SUCCESS, true, CALL(F(DevUseQueueManager)(h, 1))},
        {"DevSetMultiCastMode", D, GC_ERR_SUCCESS, true, CALL(F(DevSetMultiCastMode)(h, 1, 0xEF000001))},
        {"ReadCCP", D, io, true, CALL(F(ReadCCP)(h, &u32))},
        {"WriteCCP", D | R, io, true, CALL(F(WriteCCP)(h, 2))},
        {"CloseCCP", D, io, true, CALL(F(CloseCCP)(h))},
        {"GCReadPort", S | I | D | R | T, io, true, CALL(F(GCReadPort)(h, 0x0A00, text, &(size = 4)))},
        {"GCWritePort", S | I | D | R | T, io, true, CALL(F(GCWritePort)(h, 0x0A00, text, &(size = 4)))},
        {"GCReadPortStacked", S | I | D | R | T, io, true,
         CALL((entry = {0x0A00, text, 4}, F(GCReadPortStacked)(h, &entry, &(size = 1))))},
        {"GCWritePortStacked", S | I | D | R | T, io, true,
         CALL((entry = {0x0A00, text, 4}, F(GCWritePortStacked)(h, &entry, &(size = 1))))},
        {"GCGetPortInfo", S | I | D | R | T, io, false,
         CALL(F(GCGetPortInfo)(h, PORT_INFO_VENDOR, &type, text, sz()))},
        {"GCGetPortURLInfo", S | I | D, io, false,
         CALL(F(GCGetPortURLInfo)(h, 0, URL_INFO_URL, &type, text, sz()))},
        {"GCGetNumPortURLs", D | R, io, true, CALL(F(GCGetNumPortURLs)(h, &u32))},
        {"GCGetPortURL", S | I | D | R | T, io, true, CALL(F(GCGetPortURL)(h, text, sz()))},
        {"GCRegisterEvent", D | T | R, io, true, CALL(F(GCRegisterEvent)(h, EVENT_NEW_BUFFER, &out))},
        {"GCUnregisterEvent", E | D | T, io, true, CALL(F(GCUnregisterEvent)(h, EVENT_NEW_BUFFER))},
        {"EventGetData", E, io, true, CALL(F(EventGetData)(h, text, sz(), 100))},
        {"EventGetDataInfo", E, io, true,
         CALL(F(EventGetDataInfo)(h, text, 16, EVENT_DATA_ID, &type, text, sz()))},
        {"EventGetInfo", E, io, true, CALL(F(EventGetInfo)(h, EVENT_EVENT_TYPE, &type, text, sz()))},
        {"EventFlush", E, io, true, CALL(F(EventFlush)(h))},
        {"EventKill", E, io, true, CALL(F(EventKill)(h))},
        {"InitEvent", E, io, true, CALL(F(InitEvent)(h))},
        {"DSAnnounceBuffer", T, io, true, CALL(F(DSAnnounceBuffer)(h, text, sizeof text, nullptr, &out))},
        {"DSAllocAndAnnounceBuffer", T, io, true, CALL(F(DSAllocAndAnnounceBuffer)(h, 64, nullptr, &out))},
        {"DSFlushQueue", T, io, true, CALL(F(DSFlushQueue)(h, ACQ_QUEUE_ALL_DISCARD))},
        {"DSStartAcquisition", T, io, true, CALL(F(DSStartAcquisition)(h, ACQ_START_FLAGS_DEFAULT, 10))},
        {"DSStopAcquisition", T, io, true, CALL(F(DSStopAcquisition)(h, ACQ_STOP_FLAGS_DEFAULT))},
        {"DSGetInfo", T, io, true, CALL(F(DSGetInfo)(h, STREAM_INFO_ID, &type, text, sz()))},
        {"DSGetBufferID", T, io, true, CALL(F(DSGetBufferID)(h, 0, &out))},
        {"DSClose", T, io, true, CALL(F(DSClose)(h))},
        {"DSRevokeBuffer", T, io, true, CALL(F(DSRevokeBuffer)(h, text, &out, &out))},
        {"DSQueueBuffer", T, io, true, CALL(F(DSQueueBuffer)(h, text))},
        {"DSGetBufferInfo", T, io, true,
         CALL(F(DSGetBufferInfo)(h, text, BUFFER_INFO_BASE, &type, text, sz()))},
        {"DSStartBufferGrabbing", T, io, true, CALL(F(DSStartBufferGrabbing)(h))},
        {"DSStopBufferGrabbing", T, io, true, CALL(F(DSStopBufferGrabbing)(h))},
        {"DSSetForceQueueBuffer", T, io, true, CALL(F(DSSetForceQueueBuffer)(h, 1))},
        {"DSRecoverQueuedBuffer", T, io, true, CALL(F(DSRecoverQueuedBuffer)(h))},
        {"DSSetClearBuffer", T, io, true, CALL(F(DSSetClearBuffer)(h, 1))},
    };
#undef F
#undef CALL
}

// For each export, the refused handles are nullptr plus one handle of every class it does not
// accept; for DevGetPort (D | R) they are nullptr, system, interface, stream and event. Each must
// give GC_ERR_INVALID_PARAMETER with no module call.
TEST_F(KortoExports, WrongClassOrNullHandleNeverReachesTheModule) {
    for (const ExportCase &c : exportCases()) {
        SCOPED_TRACE(c.name);
        const std::string function = std::string("GenICam::Client::") + c.name;
        std::vector<void *> refused{nullptr};
        for (HandleClass k : kAllClasses)
            if (!(c.accepted & k)) refused.push_back(handleOf(k));
        for (void *h : refused) {
            // The log is counted before the call, so growth afterwards shows that this refusal
            // wrote the newest record.
            const size_t recordsBefore = front.records().size();
            control->calls = 0;
            EXPECT_EQ(c.call(front, h), GC_ERR_INVALID_PARAMETER) << "handle " << h;
            EXPECT_EQ(control->calls, 0) << "handle " << h;
            // The record is checked only for non-null handles, for rows with writesRecord set, and
            // not for TLGetInterfaceInfo.
            if (c.writesRecord && h && std::string(c.name) != "TLGetInterfaceInfo") {
                const std::vector<FrontRecord> after = front.records();
                // ASSERT stops this test before after.back() can be read from an empty list.
                ASSERT_GT(after.size(), recordsBefore);
                EXPECT_EQ(after.back().type, "Error");
                EXPECT_EQ(after.back().function, function);
            }
        }
    }
}

// There are two passes over every accepted handle class: one where the module succeeds, and one
// where result is GC_ERR_IO, kortoTruth is 0 and deviceStatus is 5. Each call must reach the
// module at least once and return the row's expected code.
TEST_F(KortoExports, ModuleResultsPassThrough) {
    for (const bool failing : {false, true}) {
        control->result = failing ? GC_ERR_IO : GC_ERR_SUCCESS;
        control->kortoTruth = failing ? 0 : 1;
        control->deviceStatus = failing ? 5 : 0;
        for (const ExportCase &c : exportCases()) {
            for (HandleClass k : kAllClasses) {
                if (!(c.accepted & k)) continue;
                SCOPED_TRACE(std::string(c.name) + (failing ? " failing" : " succeeding") + " class " +
                             std::to_string(k));
                control->calls = 0;
                // Cleared for each call, so the address log starts empty every time.
                control->portAddresses.clear();
                EXPECT_EQ(c.call(front, handleOf(k)), failing ? c.onModuleFailure : GC_ERR_SUCCESS);
                EXPECT_GT(control->calls, 0);
                // Close and unregister rows destroy the handle just used, so every case reopens
                // all six handles; reopen keeps the failing settings of the pass.
                reopen(); // after a close or an unregistration
            }
        }
    }
}

// Each case passes a valid handle but a null pointer or a 256-character identifier; the export
// must refuse it with GC_ERR_INVALID_PARAMETER before any module call, and where a text is given,
// it must set exactly that last error.
TEST_F(KortoExports, ArgumentsAreCheckedBeforeTheModule) {
    char buffer[8];
    size_t size = sizeof buffer;
    INFO_DATATYPE type;
    void *out;
    uint32_t count;
    // One character longer than the longest accepted identifier, which the end of the test shows
    // is 255.
    const std::string longId(256, 'a');
    struct ArgCase {
        const char *what;
        std::function<GC_ERROR()> call;
        const char *lastError; ///< nullptr: the last error is not this export's business
    };
    const ArgCase cases[] = {
        {"GCReadPort buffer", [&] { return FRONT_FN(front, GCReadPort)(device, 0, nullptr, &size); },
         "GCReadPort() pBuffer is invalid"},
        {"GCReadPort size", [&] { return FRONT_FN(front, GCReadPort)(device, 0, buffer, nullptr); },
         "GCReadPort() piSize is invalid"},
        {"GCWritePort size", [&] { return FRONT_FN(front, GCWritePort)(device, 0, buffer, nullptr); },
         "GCWritePort() piSize is invalid"},
        {"GCReadPortStacked entries",
         [&] { return FRONT_FN(front, GCReadPortStacked)(device, nullptr, &size); },
         "GCReadPortStacked() pEntries is invalid"},
        {"GCWritePortStacked count",
         [&] {
             // The entry itself is valid and zeroed; only the null count pointer is what gets
             // refused.
             PORT_REGISTER_STACK_ENTRY e{};
             return FRONT_FN(front, GCWritePortStacked)(device, &e, nullptr);
         },
         "GCWritePortStacked() piNumEntries is invalid"},
        {"TLGetNumInterfaces count", [&] { return FRONT_FN(front, TLGetNumInterfaces)(tl, nullptr); },
         nullptr},
        {"TLOpenInterface id", [&] { return FRONT_FN(front, TLOpenInterface)(tl, nullptr, &out); }, nullptr},
        {"TLOpenInterface 256-byte id",
         [&] { return FRONT_FN(front, TLOpenInterface)(tl, longId.c_str(), &out); }, nullptr},
        {"TLGetInterfaceInfo 256-byte id",
         [&] {
             return FRONT_FN(front, TLGetInterfaceInfo)(tl, longId.c_str(), INTERFACE_INFO_ID, &type, buffer,
                                                        &size);
         },
         nullptr},
        {"IFOpenDevice id",
         [&] { return FRONT_FN(front, IFOpenDevice)(iface, nullptr, DEVICE_ACCESS_CONTROL, &out); },
         "IFOpenDevice() sDeviceID is invalid"},
        {"IFOpenDevice 256-byte id",
         [&] { return FRONT_FN(front, IFOpenDevice)(iface, longId.c_str(), DEVICE_ACCESS_CONTROL, &out); },
         nullptr},
        {"IFOpenDevice out",
         [&] { return FRONT_FN(front, IFOpenDevice)(iface, "DEV0", DEVICE_ACCESS_CONTROL, nullptr); },
         nullptr},
        {"IFGetDeviceInfo type",
         [&] {
             return FRONT_FN(front, IFGetDeviceInfo)(iface, "DEV0", DEVICE_INFO_MODEL, nullptr, buffer,
                                                     &size);
         },
         "IFGetDeviceInfo() piType is invalid"},
        {"IFGetNumDevices count", [&] { return FRONT_FN(front, IFGetNumDevices)(iface, nullptr); }, nullptr},
        {"IFSetForceIP mac", [&] { return FRONT_FN(front, IFSetForceIP)(iface, nullptr, 1, 2, 3, 4); },
         nullptr},
        {"DevOpenDataStream id", [&] { return FRONT_FN(front, DevOpenDataStream)(device, nullptr, &out); },
         nullptr},
        {"DevGetDataStreamID size",
         [&] { return FRONT_FN(front, DevGetDataStreamID)(device, 0, buffer, nullptr); },
         "DevGetDataStreamID() piSize is invalid"},
        {"DevSetEventControl name",
         [&] { return FRONT_FN(front, DevSetEventControl)(device, 1, nullptr, 0, nullptr, nullptr); },
         nullptr},
        {"GCRegisterEvent out",
         [&] { return FRONT_FN(front, GCRegisterEvent)(stream, EVENT_NEW_BUFFER, nullptr); },
         "GCRegisterEvent() phEvent is invalid"},
        {"EventGetData size", [&] { return FRONT_FN(front, EventGetData)(event, buffer, nullptr, 10); },
         "EventGetData() hEvent is invalid"},
        {"DSAnnounceBuffer buffer",
         [&] { return FRONT_FN(front, DSAnnounceBuffer)(stream, nullptr, 8, nullptr, &out); }, nullptr},
        {"DSQueueBuffer buffer handle", [&] { return FRONT_FN(front, DSQueueBuffer)(stream, nullptr); },
         "DSQueueBuffer() hBuffer is invalid"},
        {"DSGetInfo size",
         [&] { return FRONT_FN(front, DSGetInfo)(stream, STREAM_INFO_ID, &type, buffer, nullptr); },
         "DSGetInfo() piSize is invalid"},
        {"DSGetBufferInfo type",
         [&] {
             return FRONT_FN(front, DSGetBufferInfo)(stream, buffer, BUFFER_INFO_BASE, nullptr, buffer,
                                                     &size);
         },
         nullptr},
        {"ReadCCP value", [&] { return FRONT_FN(front, ReadCCP)(device, nullptr); }, nullptr},
        {"DevGetNumDataStreams count", [&] { return FRONT_FN(front, DevGetNumDataStreams)(device, nullptr); },
         nullptr},
        {"GCGetNumPortURLs count", [&] { return FRONT_FN(front, GCGetNumPortURLs)(device, nullptr); },
         nullptr},
    };
    (void)count;
    for (const ArgCase &c : cases) {
        SCOPED_TRACE(c.what);
        control->calls = 0;
        // The same code is expected for every case, whichever argument is wrong.
        EXPECT_EQ(c.call(), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(control->calls, 0);
        if (c.lastError) {
            EXPECT_EQ(front.lastErrorText(), c.lastError);
        }
    }
    // 255 bytes are still an identifier.
    const std::string longest(255, 'a');
    EXPECT_EQ(FRONT_FN(front, IFOpenDevice)(iface, longest.c_str(), DEVICE_ACCESS_CONTROL, &out),
              GC_ERR_SUCCESS);
    // The module received the full 255-character identifier unchanged.
    EXPECT_EQ(control->lastDeviceId, longest);
}

// Each case calls an export with a handle of a class it refuses, such as an event for GCReadPort
// or a device for DSQueueBuffer, and compares the exact last-error text, which is worded
// differently per export.
TEST_F(KortoExports, WrongClassLastErrorTexts) {
    struct LeCase {
        const char *what;
        std::function<GC_ERROR()> call;
        const char *lastError;
    };
    char buffer[8];
    size_t size = sizeof buffer;
    INFO_DATATYPE type;
    void *out;
    const LeCase cases[] = {
        {"GCReadPort", [&] { return FRONT_FN(front, GCReadPort)(event, 0, buffer, &size); },
         "GCReadPort() hPort is invalid"},
        {"GCWritePort", [&] { return FRONT_FN(front, GCWritePort)(event, 0, buffer, &size); },
         "GCWritePort() internal error"},
        {"GCGetPortInfo", [&] { return FRONT_FN(front, GCGetPortInfo)(event, 0, &type, buffer, &size); },
         "GCGetPortInfo() Internal error,hPort is invalid"},
        {"GCGetPortURLInfo",
         [&] { return FRONT_FN(front, GCGetPortURLInfo)(stream, 0, 0, &type, buffer, &size); },
         "GCGetPortURLInfo() Internal error,hPort is invalid"},
        {"IFGetDeviceInfo",
         [&] { return FRONT_FN(front, IFGetDeviceInfo)(device, "DEV0", 1, &type, buffer, &size); },
         "IFGetDeviceInfo() hIface is invalid"},
        {"DevGetDataStreamID", [&] { return FRONT_FN(front, DevGetDataStreamID)(stream, 0, buffer, &size); },
         "DevGetDataStreamID() internal error"},
        {"GCRegisterEvent", [&] { return FRONT_FN(front, GCRegisterEvent)(tl, EVENT_ERROR, &out); },
         "GCRegisterEvent() hEventSrc is invalid"},
        {"EventGetInfo", [&] { return FRONT_FN(front, EventGetInfo)(stream, 0, &type, buffer, &size); },
         "EventGetInfo() hEvent is invalid"},
        {"EventGetDataInfo",
         [&] { return FRONT_FN(front, EventGetDataInfo)(stream, buffer, 4, 0, &type, buffer, &size); },
         "EventGetDataInfo() hEvent is invalid"},
        {"EventFlush", [&] { return FRONT_FN(front, EventFlush)(stream); }, "EventFlush is invalid handle"},
        {"InitEvent", [&] { return FRONT_FN(front, InitEvent)(stream); }, "InitEvent is invalid"},
        {"DSQueueBuffer", [&] { return FRONT_FN(front, DSQueueBuffer)(device, buffer); },
         "DSQueueBuffer() hDataStream is invalid"},
        {"DSGetInfo", [&] { return FRONT_FN(front, DSGetInfo)(device, 0, &type, buffer, &size); },
         "DSGetInfo() hDataStream is invalid"},
        {"DSGetBufferID", [&] { return FRONT_FN(front, DSGetBufferID)(device, 0, &out); },
         "DSGetBufferID() hDataStream is invalid"},
        {"DSClose", [&] { return FRONT_FN(front, DSClose)(device); }, "DSClose() hDataStream is invalid"},
        {"CloseCCP", [&] { return FRONT_FN(front, CloseCCP)(stream); }, "CloseCCP is invalid"},
    };
    // The last error is read right after each call, because the next call replaces it.
    for (const LeCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(front.lastErrorText(), c.lastError);
    }
    // The event-log message for the GCReadPort refusal is a separate text from its last-error
    // text.
    EXPECT_TRUE(front.hasRecord("Error", "GC_ERR_INVALID_PARAMETER : PORT handle is invalid.",
                                "GenICam::Client::GCReadPort"));
}

// portResults gives the module's answer for the successive port accesses: success and then
// time-out. The second entry therefore fails, and 0x300 is never accessed.
TEST_F(KortoExports, StackedAccessStopsAtTheFirstFailingEntry) {
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        uint32_t values[3] = {};
        PORT_REGISTER_STACK_ENTRY entries[3] = {
            {0x100, &values[0], 4}, {0x200, &values[1], 4}, {0x300, &values[2], 4}};
        size_t count = 3;
        control->portAddresses.clear();
        control->portResults = {GC_ERR_SUCCESS, GC_ERR_TIMEOUT};
        const GC_ERROR r = write ? FRONT_FN(front, GCWritePortStacked)(device, entries, &count)
                                 : FRONT_FN(front, GCReadPortStacked)(device, entries, &count);
        // The module's time-out passes through as the result, while the error record below names
        // GC_ERR_ERROR(-1011).
        EXPECT_EQ(r, GC_ERR_TIMEOUT);
        EXPECT_EQ(control->portAddresses, (std::vector<uint64_t>{0x100, 0x200}));
        EXPECT_EQ(front.lastErrorText(), write ? "GCWritePortStacked() GCWritePort is invalid"
                                               : "GCReadPortStacked() GCReadPort is invalid");
        EXPECT_TRUE(front.hasRecord("Error", write ? "GC_ERR_ERROR(-1011) : GCWritePort() is failed."
                                                   : "GC_ERR_ERROR(-1011) : GCReadPort() is failed."));

        control->portAddresses.clear();
        // With no scripted results, the test expects all three entries to go through on the remote
        // port.
        control->portResults.clear();
        EXPECT_EQ(write ? FRONT_FN(front, GCWritePortStacked)(remote, entries, &count)
                        : FRONT_FN(front, GCReadPortStacked)(remote, entries, &count),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(control->portAddresses, (std::vector<uint64_t>{0x100, 0x200, 0x300}));
    }
}

TEST_F(KortoExports, ConversionsOfTheFront) {
    // A discovery that ran into its time-out is a success.
    control->result = GC_ERR_TIMEOUT;
    bool8_t changed = 0;
    EXPECT_EQ(FRONT_FN(front, IFUpdateDeviceList)(iface, &changed, 100), GC_ERR_SUCCESS);
    control->result = GC_ERR_SUCCESS;

    struct Access {
        DEVICE_ACCESS_FLAGS flags;
        uint16_t privilege;
    };
    // Requested access maps to the privilege value the module receives: read-only 4, control 2,
    // exclusive 1. None, unknown and an unlisted value such as 77 all map to 0.
    const Access accesses[] = {{DEVICE_ACCESS_READONLY, 4},  {DEVICE_ACCESS_CONTROL, 2},
                               {DEVICE_ACCESS_EXCLUSIVE, 1}, {DEVICE_ACCESS_NONE, 0},
                               {DEVICE_ACCESS_UNKNOWN, 0},   {77, 0}};
    for (const Access &a : accesses) {
        SCOPED_TRACE(a.flags);
        DEV_HANDLE h = nullptr;
        // Every open must succeed, even for flag 77; only the forwarded privilege differs.
        ASSERT_EQ(FRONT_FN(front, IFOpenDevice)(iface, "DEV0", a.flags, &h), GC_ERR_SUCCESS);
        EXPECT_EQ(control->lastPrivilege, a.privilege);
    }

    // IFClose reports the closed interface to its system object.
    EXPECT_EQ(FRONT_FN(front, IFClose)(iface), GC_ERR_SUCCESS);
    // The module sees the same handle value that was passed to IFClose.
    EXPECT_EQ(control->closedInterface, iface);

    // A remote-device port leads to its device.
    PORT_HANDLE back = nullptr;
    EXPECT_EQ(FRONT_FN(front, DevGetPort)(remote, &back), GC_ERR_SUCCESS);
    // Asking the remote port for its port returns the device handle itself, not a new port.
    EXPECT_EQ(back, device);

    // Both null and wrong-class arguments give GC_ERR_NOT_IMPLEMENTED, so no handle check comes
    // before that answer.
    EXPECT_EQ(FRONT_FN(front, DSGetBufferChunkData)(nullptr, nullptr, nullptr, nullptr),
              GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(FRONT_FN(front, DSGetBufferChunkData)(device, event, nullptr, nullptr), GC_ERR_NOT_IMPLEMENTED);

    // Identifiers and their sizes.
    control->interfaceId = "Adapter-7";
    size_t size = 0;
    // "Adapter-7" has 9 characters, so a size query with a null buffer yields 10, counting the
    // terminator.
    ASSERT_EQ(FRONT_FN(front, TLGetInterfaceID)(tl, 0, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 10u);
    char small[9];
    size = sizeof small;
    // A 9-byte buffer is one byte short: the call is refused, but size is still set to the 10
    // bytes needed.
    EXPECT_EQ(FRONT_FN(front, TLGetInterfaceID)(tl, 0, small, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 10u);
    char id[10];
    size = sizeof id;
    ASSERT_EQ(FRONT_FN(front, TLGetInterfaceID)(tl, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "Adapter-7");

    control->deviceIds = {"CAM-0001"};
    size = 0;
    // "CAM-0001" has 8 characters, so the query yields 9; a size of 8 is refused, rewritten to 9,
    // and logged as an error record.
    ASSERT_EQ(FRONT_FN(front, IFGetDeviceID)(iface, 0, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 9u);
    size = 8;
    EXPECT_EQ(FRONT_FN(front, IFGetDeviceID)(iface, 0, small, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 9u);
    EXPECT_TRUE(front.hasRecord("Error", "piSize is smaller than the device id string"));
}

TEST_F(KortoExports, LibraryInformation) {
    auto getInfo = FRONT_FN(front, GCGetInfo);
    const char *const texts[] = {"TL",
                                 "Kestrana Co., Ltd.",
                                 "Kestrana Viewer",
                                 "Beta Build1",
                                 "Mixed",
                                 "Korto.V7.DLL",
                                 "C:\\Windows\\System32",
                                 "Kestrana Viewer / Mixed / Korto.V7.DLL / Kestrana Co., Ltd."};
    // Each of commands 0 to 7 answers a string: a size query with a null buffer, an exact-size
    // read, and a read one byte short, which is refused with the needed size written back.
    for (int cmd = 0; cmd < 8; ++cmd) {
        SCOPED_TRACE(cmd);
        const size_t needed = std::strlen(texts[cmd]) + 1;
        INFO_DATATYPE type = 0;
        size_t size = 0;
        ASSERT_EQ(getInfo(cmd, &type, nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        EXPECT_EQ(size, needed);
        std::vector<char> text(needed);
        size = needed;
        ASSERT_EQ(getInfo(cmd, &type, text.data(), &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text.data(), texts[cmd]);
        size = needed - 1;
        EXPECT_EQ(getInfo(cmd, &type, text.data(), &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(size, needed);
    }
    INFO_DATATYPE type;
    size_t size = 0;
    // Commands outside 0 to 7 give GC_ERR_ERROR, while a null type or size pointer gives
    // GC_ERR_INVALID_PARAMETER.
    EXPECT_EQ(getInfo(8, &type, nullptr, &size), GC_ERR_ERROR);
    EXPECT_EQ(getInfo(-1, &type, nullptr, &size), GC_ERR_ERROR);
    EXPECT_EQ(getInfo(0, nullptr, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(getInfo(0, &type, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(
        front.hasRecord("Information", "TL_INFO_VENDOR ID(Kestrana Co., Ltd.)", "GenICam::Client::GetInfo"));
    // The decorated function answers the same.
    auto decorated = front.fn<GC_ERROR (*)(TL_INFO_CMD, INFO_DATATYPE *, void *, size_t *)>(
        "_ZN7GenICam6Client7GetInfoEiPiPvPm");
    // This is a size query, since the buffer is null; the command 1 text has 18 characters, so the
    // size is 19.
    EXPECT_EQ(decorated(1, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 19u);
}

TEST_F(KortoExports, HandlesDieWithTheirObjects) {
    char buffer[4];
    size_t size = sizeof buffer;
    auto readPort = FRONT_FN(front, GCReadPort);
    // Closing the device invalidates its remote port, its stream and the stream's event; calls on
    // them are refused without reaching the module.
    ASSERT_EQ(FRONT_FN(front, DevClose)(device), GC_ERR_SUCCESS);
    control->calls = 0;
    // The device took its port, stream and events with it.
    EXPECT_EQ(readPort(device, 0, buffer, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(readPort(remote, 0, buffer, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(FRONT_FN(front, DSQueueBuffer)(stream, buffer), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(FRONT_FN(front, EventKill)(event), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(control->calls, 0);
    // The interface and the system stay.
    EXPECT_EQ(readPort(iface, 0, buffer, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(readPort(tl, 0, buffer, &size), GC_ERR_SUCCESS);

    reopen();
    // Unregistering EVENT_NEW_BUFFER kills only the event handle; the stream stays usable.
    ASSERT_EQ(FRONT_FN(front, GCUnregisterEvent)(stream, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    EXPECT_EQ(FRONT_FN(front, EventKill)(event), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(FRONT_FN(front, DSStartBufferGrabbing)(stream), GC_ERR_SUCCESS);

    // Something that was never a handle is refused without being looked at.
    long notAnObject[4] = {};
    // A zeroed local array that the front never returned is refused like a closed handle.
    EXPECT_EQ(readPort(notAnObject, 0, buffer, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(FRONT_FN(front, TLClose)(notAnObject), GC_ERR_INVALID_PARAMETER);

    // After the library closed, the system object is gone: its handle is refused.
    ASSERT_EQ(FRONT_FN(front, GCCloseLib)(), GC_ERR_SUCCESS);
    EXPECT_EQ(FRONT_FN(front, TLClose)(tl), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(readPort(iface, 0, buffer, &size), GC_ERR_INVALID_PARAMETER);
}

// All five fields start as "untouched" with size 64, so a test can see which outputs the front
// left unwritten.
struct DiscoveryOutput {
    char text[5][64];
    size_t size[5];
    DiscoveryOutput() {
        for (int i = 0; i < 5; ++i) {
            std::strcpy(text[i], "untouched");
            size[i] = sizeof text[i];
        }
    }
    // nullModelSize passes a null size pointer for the second field, the model name.
    GC_ERROR ask(const FrontFolder &front, IF_HANDLE iface, bool nullModelSize = false) {
        return FRONT_FN(front, TLGetDiscoveryInfo)(iface, 0, text[0], &size[0], text[1],
                                                   nullModelSize ? nullptr : &size[1], text[2], &size[2],
                                                   text[3], &size[3], text[4], &size[4]);
    }
    std::vector<std::string> fields() const { return {text[0], text[1], text[2], text[3], text[4]}; }
};

// After the "ID:<id>" word, the display name's blank-separated words fill vendor, model, version,
// IP and MAC in that order. Missing words leave their fields untouched, a double blank gives an
// empty model, and words after the fifth are ignored.
TEST_F(KortoExports, DiscoveryInfoFromTheDisplayName) {
    struct NameCase {
        const char *displayName;
        std::vector<std::string> fields;
    };
    const NameCase cases[] = {
        {"ID:DEV0 Maker Model V1.0 169.254.10.2 00:11:22:33:44:55",
         {"Maker", "Model", "V1.0", "169.254.10.2", "00:11:22:33:44:55"}},
        {"ID:DEV0 Maker Model V1.0", {"Maker", "Model", "V1.0", "untouched", "untouched"}},
        {"ID:DEV0 Maker  V1.0 1.2.3.4 MAC extra", {"Maker", "", "V1.0", "1.2.3.4", "MAC"}},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.displayName);
        control->displayName = c.displayName;
        DiscoveryOutput out;
        EXPECT_EQ(out.ask(front, iface), GC_ERR_SUCCESS);
        EXPECT_EQ(out.fields(), c.fields);
    }
}

TEST_F(KortoExports, DiscoveryInfoPrefersTheDevicesOwnFields) {
    // A model name with a blank would shift every later word of the display name.
    control->displayName = "ID:DEV0 Kestrana R8 HD 1.0-beta 169.254.10.2 00:11:22:33:44:55";
    control->deviceInfo = {{DEVICE_INFO_VENDOR, "Kestrana"},
                           {DEVICE_INFO_MODEL, "R8 HD"},
                           {DEVICE_INFO_VERSION_TEXT, "1.0 beta"},
                           {DEVICE_INFO_IP_ADDRESS, "169.254.10.2"},
                           {DEVICE_INFO_MAC_ADDRESS, "00:11:22:33:44:55"}};
    DiscoveryOutput out;
    EXPECT_EQ(out.ask(front, iface), GC_ERR_SUCCESS);
    EXPECT_EQ(out.fields(), (std::vector<std::string>{"Kestrana", "R8 HD", "1.0 beta", "169.254.10.2",
                                                      "00:11:22:33:44:55"}));
    // "R8 HD" has 5 characters plus the terminator, so the size is 6.
    EXPECT_EQ(out.size[1], 6u);
}

TEST_F(KortoExports, DiscoveryInfoFieldFailuresLeaveTheOthersFilled) {
    {
        DiscoveryOutput out;
        // Only the model field is refused: the others are still filled from the module's
        // unconfigured display name, the result is GC_ERR_INVALID_PARAMETER, and an error record
        // is written.
        EXPECT_EQ(out.ask(front, iface, true), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(out.fields(), (std::vector<std::string>{"Maker", "untouched", "V1.0", "169.254.10.2",
                                                          "00:11:22:33:44:55"}));
        EXPECT_TRUE(front.hasRecord("Error", "GC_ERR_INVALID_PARAMETER : iModelName is NULL."));
    }
    {
        DiscoveryOutput out;
        out.size[3] = 5; // "169.254.10.2" needs 13
        EXPECT_EQ(out.ask(front, iface), GC_ERR_INVALID_PARAMETER);
        // The short field gets its needed size written back and stays untouched; the fields after
        // it are still filled.
        EXPECT_EQ(out.size[3], 13u);
        EXPECT_EQ(out.fields(),
                  (std::vector<std::string>{"Maker", "Model", "V1.0", "untouched", "00:11:22:33:44:55"}));
    }
    {
        // Sizes only.
        size_t sizes[5] = {};
        EXPECT_EQ(FRONT_FN(front, TLGetDiscoveryInfo)(iface, 0, nullptr, &sizes[0], nullptr, &sizes[1],
                                                      nullptr, &sizes[2], nullptr, &sizes[3], nullptr,
                                                      &sizes[4]),
                  GC_ERR_SUCCESS);
        // With null buffers, only the sizes are written: "Maker" gives 6 and the 17-character MAC
        // gives 18.
        EXPECT_EQ(sizes[0], 6u);
        EXPECT_EQ(sizes[4], 18u);
    }
}

} // namespace
