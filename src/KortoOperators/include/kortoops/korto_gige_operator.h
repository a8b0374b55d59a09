// CKortoGigEOperator: the GigE Vision transport's operator.
#pragma once

#include "kortoops/korto_operator.h"

class CKortoGigEOperator : public IKortoOperator {
public:
    using IKortoOperator::IKortoOperator;

    int LoadXMLFromDevice(std::unique_ptr<nodemap::NodeMap> &nodeMap, PORT_HANDLE handle, std::string *errorText,
                          int *xmlError) override;
    int OpenNodeMap(TREE_ITEM_DATA *item, int *xmlError) override;
    int LoadXMLFromFile(std::unique_ptr<nodemap::NodeMap> &nodeMap, const char *path,
                        std::string *errorText) override;
    int ReleasePort(std::unique_ptr<CMyPortImpl> port) override;
    int PrepareAcquisition(nodemap::NodeMap *nodeMap, PORT_HANDLE secondPort, int *width, int *height,
                           int *pixelFormat, std::string *pixelFormatName, std::string *acquisitionMode,
                           uint64_t *frameCount, std::string *errorText, int *frameGrabberKind) override;
    int IsDeviceControllable(DEV_HANDLE device) override;
    /// Opens a closed device exclusively for the call and closes it after; holds
    /// control while the dialog runs and gives back the privilege it found, on
    /// every path. Builds its own node map and port for the call, so an open
    /// device's panes keep theirs.
    int LoadMaintenance(TREE_ITEM_DATA *item, int *xmlError) override;
    int ParseURL(int *isLocal, const char *url, uint64_t *address, uint64_t *length, int *isZip, int *isFile,
                 std::string *fileName, std::string *filePath, int *isWeb) override;
    char *GetInfoBuffer() override { return nullptr; }
    int GetTLType() override { return kTLGigE; }
    int SetPortErrorIgnore(TREE_ITEM_DATA *item, int flag) override;
    int GetPortErrorIgnore(TREE_ITEM_DATA *item, int *flag) override;

protected:
    /// The node map as OpenNodeMap builds it (from the file or the device) and its port, into the given pair.
    int buildNodeMap(PORT_HANDLE handle, int *xmlError, std::unique_ptr<nodemap::NodeMap> &nodeMap,
                     std::unique_ptr<CMyPortImpl> &port);

private:
    /// Steps between taking control and giving it back; 0 only for a failed sensor read.
    int runMaintenance(TREE_ITEM_DATA *item, DEV_HANDLE device, int *xmlError);
};
