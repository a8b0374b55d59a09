// CKortoGigE: the GigE Vision module's system object — settings, system port, adapters as interfaces.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interface_record.h"
#include "korto/korto_interfaces.h"
#include "settings.h"

class CInterfaceGigE;

/// Created by AllocateKortoFunc, deleted by the front. The interface list is
/// not guarded: callers serialise list updates, opens and closes (the front
/// does so by calling from one thread); the settings block is read by other
/// threads at any time.
class CKortoGigE final : public IKorto {
public:
    explicit CKortoGigE(platform::EventSourceHandle eventLog = nullptr);
    ~CKortoGigE() override;

    int InitObject() override;
    int ExitObject() override;
    int GetInterfacesNum(uint32_t *count) override;
    int UpdateInterfaceList(bool *changed, int64_t timeoutMs) override;
    GC_ERROR GetInterfaceID(uint32_t index, std::string *id) override;
    GC_ERROR GetInterfaceInfo(std::string interfaceId, INTERFACE_INFO_CMD infoCmd, INFO_DATATYPE *dataType,
                              void *buffer, size_t *size) override;
    GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    GC_ERROR GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                            size_t *size) override;
    GC_ERROR OpenInterface(std::string interfaceId, void **interfaceHandle) override;
    GC_ERROR GetInfo(TL_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    GC_ERROR GetPortURL(char *url, size_t *size) override;
    GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) override;
    GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) override;
    GC_ERROR GCGetInfo(TL_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    GC_ERROR CloseInterface(void *interfaceHandle) override;

    gige::Settings &settings() { return settings_; }
    platform::EventSourceHandle eventLog() const { return eventLog_; }
    /// The record whose network index is `index`; null when none.
    const gige::InterfaceRecord *FindInterfaceInfoFromNetworkIndex(unsigned index) const;

private:
    gige::Settings settings_;
    platform::EventSourceHandle eventLog_;
    bool interfaceUpdated_ = false;
    std::map<std::string, std::unique_ptr<gige::InterfaceRecord>> records_;  // by interface ID
    unsigned nextInterfaceNumber_ = 0;
    std::vector<std::unique_ptr<CInterfaceGigE>> interfaces_;  // in creation order
};
