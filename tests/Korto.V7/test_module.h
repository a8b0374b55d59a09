// A transport module for the front's tests: in-memory objects of every class, steered through ModuleControl.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "korto/gentl_types.h"

/// What the test module answers and what it saw. One instance per loaded
/// module file, reached with dlsym(kControlSymbol). Not thread-safe beyond
/// `calls`: tests set it up before calling.
struct ModuleControl {
    std::atomic<int> calls{0}; ///< operations of any object reached so far
    int entryCalls = 0;
    bool entryPathWasNull = true;
    std::string entryPath;
    void *entryEventLog = nullptr;
    int systemsDeleted = 0;
    int exitObjectCalls = 0;

    int initObjectResult = 1;
    int kortoTruth = 1;               ///< GetInterfacesNum, UpdateInterfaceList
    GC_ERROR result = GC_ERR_SUCCESS; ///< every other GC_ERROR operation
    int deviceStatus = 0;             ///< the IDevice operations that answer 0 or other
    /// Results of successive ReadPort/WritePort calls (then `result`).
    std::vector<GC_ERROR> portResults;
    std::vector<uint64_t> portAddresses;

    std::vector<std::string> deviceIds{"DEV0"};
    std::string interfaceId = "IF0";
    std::string displayName = "ID:DEV0 Maker Model V1.0 169.254.10.2 00:11:22:33:44:55";
    /// String answers of GetDeviceInfo by command, besides the display name.
    std::map<int, std::string> deviceInfo;

    uint16_t lastPrivilege = 0xFFFF;
    std::string lastDeviceId;
    uint64_t lastTimeout = 0;
    void *closedInterface = nullptr;
};

constexpr const char kControlSymbol[] = "KortoTestControl";
using ControlFn = ModuleControl *(*)();
