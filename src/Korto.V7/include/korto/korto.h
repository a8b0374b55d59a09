// The exported function API of the transport front Korto.V7 (GenTL style, undecorated names).
#pragma once

#include <cstddef>
#include <cstdint>

#include "korto/gentl_types.h"
#include "korto/korto_interfaces.h"
#include "shared/export.h"

// Every function returns GC_ERROR. Handles are checked for their class: a
// handle of the wrong class, or null, gives GC_ERR_INVALID_PARAMETER and an
// error record in the event log, and reaches no module. Where a function
// fails, the failure text is kept as the last error of the calling thread
// (GCGetLastError). Text outputs follow the GenTL size rules: sizes in bytes
// including the terminator; a null buffer asks for the size; a buffer that is
// too small is an error with the needed size written back.
//
// Handles are accepted only while the front knows them as open: handed out
// by one of these functions and not closed since (closing a device also ends
// its streams, port and events; closing the library ends everything).
//
// No lock is held while a module runs, so calls on different handles run in
// the modules at once. Initialisation and close (GCInitLib, GCCloseLib and
// their multi-interface forms) are expected from one thread, before and after
// all other use; everything else may be called from any thread.

// Library lifetime and last error.
QS_EXTERN_C GC_ERROR GCInitLib(void);
QS_EXTERN_C GC_ERROR GCCloseLib(void);
/// Loads the module of one interface kind (Korto_INTERFACE); reserved is not read.
QS_EXTERN_C GC_ERROR GCInitMultiIFLib(int32_t interfaceKind, void *reserved);
QS_EXTERN_C GC_ERROR GCCloseMultiIFLib(int32_t interfaceKind);
/// Reports the calling thread's last-error text. *piErrorCode is not written:
/// callers keep the code of their failed call there.
QS_EXTERN_C GC_ERROR GCGetLastError(GC_ERROR *piErrorCode, char *sErrText, size_t *piSize);
QS_EXTERN_C GC_ERROR GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize);

// System.
QS_EXTERN_C GC_ERROR TLOpen(TL_HANDLE *phTL);
/// Opens the system object of the loaded module of kind *peInterfaceType.
QS_EXTERN_C GC_ERROR TLOpenMultiIF(TL_HANDLE *phTL, int32_t *peInterfaceType);
QS_EXTERN_C GC_ERROR TLClose(TL_HANDLE hTL);
QS_EXTERN_C GC_ERROR TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                               size_t *piSize);
QS_EXTERN_C GC_ERROR TLGetNumInterfaces(TL_HANDLE hTL, uint32_t *piNumIfaces);
QS_EXTERN_C GC_ERROR TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char *sID, size_t *piSize);
QS_EXTERN_C GC_ERROR TLGetInterfaceInfo(TL_HANDLE hTL, const char *sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                        INFO_DATATYPE *piType, void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR TLOpenInterface(TL_HANDLE hTL, const char *sIfaceID, IF_HANDLE *phIface);
QS_EXTERN_C GC_ERROR TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t *pbChanged, uint64_t iTimeout);
/// The manufacturer, model, device version, current IP and MAC texts of the
/// device at iIndex of an interface. Each field follows the size rules; a
/// field with a null size pointer or a too-small buffer makes the result
/// GC_ERR_INVALID_PARAMETER, but the other fields are still filled.
QS_EXTERN_C GC_ERROR TLGetDiscoveryInfo(IF_HANDLE hIface, uint32_t iIndex, char *sManufacturer,
                                        size_t *iManufacturername, char *sModelName, size_t *iModelName,
                                        char *sDeviceVer, size_t *iDeviceVer, char *sCurrIP, size_t *iCurrIP,
                                        char *sMAC, size_t *iMAC);

// Interface.
QS_EXTERN_C GC_ERROR IFClose(IF_HANDLE hIface);
QS_EXTERN_C GC_ERROR IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType,
                               void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR IFGetNumDevices(IF_HANDLE hIface, uint32_t *piNumDevices);
QS_EXTERN_C GC_ERROR IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char *sIDeviceID, size_t *piSize);
/// A module's time-out counts as success.
QS_EXTERN_C GC_ERROR IFUpdateDeviceList(IF_HANDLE hIface, bool8_t *pbChanged, uint64_t iTimeout);
QS_EXTERN_C GC_ERROR IFGetDeviceInfo(IF_HANDLE hIface, const char *sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                     INFO_DATATYPE *piType, void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR IFOpenDevice(IF_HANDLE hIface, const char *sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                                  DEV_HANDLE *phDevice);
/// mac: 6 bytes; addresses in host order.
QS_EXTERN_C GC_ERROR IFSetForceIP(IF_HANDLE hIface, const unsigned char *mac, uint32_t ip,
                                  uint32_t subnetMask, uint32_t gateway, uint32_t timeoutMs);
QS_EXTERN_C GC_ERROR IFSetIgnoreSubnetDiscover(IF_HANDLE hIface, bool8_t ignore);

// Device.
QS_EXTERN_C GC_ERROR DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE *phRemoteDevice);
QS_EXTERN_C GC_ERROR DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t *piNumDataStreams);
QS_EXTERN_C GC_ERROR DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char *sDataStreamID,
                                        size_t *piSize);
QS_EXTERN_C GC_ERROR DevOpenDataStream(DEV_HANDLE hDevice, const char *sDataStreamID,
                                       DS_HANDLE *phDataStream);
QS_EXTERN_C GC_ERROR DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType,
                                void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR DevClose(DEV_HANDLE hDevice);
/// Registers a device event; the module calls `callback` on its own thread.
QS_EXTERN_C GC_ERROR DevSetEventControl(DEV_HANDLE hDevice, uint32_t eventId, const char *sEventName,
                                        size_t nameLength, EVENT_CONTROL_CALLBACK callback, void *user);
QS_EXTERN_C GC_ERROR DevSetHeartBeatTimeout(DEV_HANDLE hDevice, uint32_t timeoutMs);
QS_EXTERN_C GC_ERROR DevGetHeartBeatTimeout(DEV_HANDLE hDevice, uint32_t *timeoutMs);
QS_EXTERN_C GC_ERROR DevSetHeartBeatTimeoutCheckCount(DEV_HANDLE hDevice, uint32_t count);
QS_EXTERN_C GC_ERROR DevGetHeartBeatTimeoutCheckCount(DEV_HANDLE hDevice, uint32_t *count);
QS_EXTERN_C GC_ERROR DevSetHeartBeatUse(DEV_HANDLE hDevice, bool8_t use);
QS_EXTERN_C GC_ERROR DevUseQueueManager(DEV_HANDLE hDevice, bool8_t use);
/// address: IPv4 in host order.
QS_EXTERN_C GC_ERROR DevSetMultiCastMode(DEV_HANDLE hDevice, bool8_t on, uint32_t address);
QS_EXTERN_C GC_ERROR ReadCCP(DEV_HANDLE hDevice, uint32_t *value);
QS_EXTERN_C GC_ERROR WriteCCP(DEV_HANDLE hDevice, uint32_t value);
/// Gives up control: writes 0 to the control channel privilege.
QS_EXTERN_C GC_ERROR CloseCCP(DEV_HANDLE hDevice);

// Ports (system, interface, device, remote-device and stream handles).
QS_EXTERN_C GC_ERROR GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void *pBuffer, size_t *piSize);
/// Entries in order; stops at the first failing one and returns its code.
QS_EXTERN_C GC_ERROR GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries,
                                       size_t *piNumEntries);
QS_EXTERN_C GC_ERROR GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries,
                                        size_t *piNumEntries);
QS_EXTERN_C GC_ERROR GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType,
                                   void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                      INFO_DATATYPE *piType, void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t *piNumURLs);
QS_EXTERN_C GC_ERROR GCGetPortURL(PORT_HANDLE hPort, char *sURL, size_t *piSize);

// Events.
QS_EXTERN_C GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE *phEvent);
/// Takes an event handle, or a device or stream handle with the event type.
QS_EXTERN_C GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID);
QS_EXTERN_C GC_ERROR EventGetData(EVENT_HANDLE hEvent, void *pBuffer, size_t *piSize, uint64_t iTimeout);
QS_EXTERN_C GC_ERROR EventGetDataInfo(EVENT_HANDLE hEvent, const void *pInBuffer, size_t iInSize,
                                      EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pOutBuffer,
                                      size_t *piOutSize);
QS_EXTERN_C GC_ERROR EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType,
                                  void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR EventFlush(EVENT_HANDLE hEvent);
QS_EXTERN_C GC_ERROR EventKill(EVENT_HANDLE hEvent);
/// Resets the event's data-ready signal before a wait loop starts.
QS_EXTERN_C GC_ERROR InitEvent(EVENT_HANDLE hEvent);

// Data streams and buffers.
QS_EXTERN_C GC_ERROR DSAnnounceBuffer(DS_HANDLE hDataStream, void *pBuffer, size_t iSize, void *pPrivate,
                                      BUFFER_HANDLE *phBuffer);
QS_EXTERN_C GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void *pPrivate,
                                              BUFFER_HANDLE *phBuffer);
QS_EXTERN_C GC_ERROR DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
QS_EXTERN_C GC_ERROR DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                        uint64_t iNumToAcquire);
QS_EXTERN_C GC_ERROR DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags);
QS_EXTERN_C GC_ERROR DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE *piType,
                               void *pBuffer, size_t *piSize);
QS_EXTERN_C GC_ERROR DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE *phBuffer);
QS_EXTERN_C GC_ERROR DSClose(DS_HANDLE hDataStream);
QS_EXTERN_C GC_ERROR DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void **pBuffer,
                                    void **pPrivate);
QS_EXTERN_C GC_ERROR DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
QS_EXTERN_C GC_ERROR DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                     INFO_DATATYPE *piType, void *pBuffer, size_t *piSize);
/// Chunk data is not supported: always GC_ERR_NOT_IMPLEMENTED.
QS_EXTERN_C GC_ERROR DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void *pChunkData,
                                          size_t *piNumChunks);
QS_EXTERN_C GC_ERROR DSStartBufferGrabbing(DS_HANDLE hDataStream);
QS_EXTERN_C GC_ERROR DSStopBufferGrabbing(DS_HANDLE hDataStream);
QS_EXTERN_C GC_ERROR DSSetForceQueueBuffer(DS_HANDLE hDataStream, bool8_t force);
QS_EXTERN_C GC_ERROR DSRecoverQueuedBuffer(DS_HANDLE hDataStream);
QS_EXTERN_C GC_ERROR DSSetClearBuffer(DS_HANDLE hDataStream, bool8_t clear);

// The decorated exports (C++ names). No caller in the suite binds them.
namespace GenICam::Client {
/// Loads the module of `kind` into `korto`: GC_ERR_RESOURCE_IN_USE when
/// `korto` is already set; otherwise 0, or the failure as GCInitLib keeps it
/// in the last error. reserved is not read.
QS_EXPORT GC_ERROR AllocateInterfaceModule(Korto_INTERFACE kind, void **reserved, IKorto *&korto);
/// Frees the module file of `kind`.
QS_EXPORT GC_ERROR DeallocateInterfaceModule(Korto_INTERFACE kind);
/// The function behind GCGetInfo, with the same checks.
QS_EXPORT GC_ERROR GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize);
} // namespace GenICam::Client
