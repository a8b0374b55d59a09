// The camera SDK's plain functions, for programs that bind by name: each takes an object handle first and forwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"
#include "ktgige/kt_interface.h"
#include "ktgige/kt_types.h"
#include "ktgige/result.h"
#include "shared/export.h"

// Handles are the objects' addresses. A null handle, or one that is not a live
// object of the expected class (closed, deleted, or never one), is refused
// with the function's handle result (8, or 3 where noted) and never touched.

/// The record of KtDiscoveryInterfaceInfo: KTINTERFACE_INFO without its cameras.
struct KT_INTERFACE_RECORD {
    // The four fields are laid out in this order as a plain C struct, so a program binding by name
    // must declare the same types in the same order, ending in the 256-byte name array.
    int32_t errorFlag;
    KTSDK::RESULT result;
    uint32_t index;
    char name[256];
};

// System object. At most one object made by OpenKtGigE exists at a time.
QS_EXTERN_C KTSDK::RESULT OpenKtGigE(KTSDK::KtGigE **out);
// The handle is passed by its address, unlike every other function here, which takes the handle
// itself.
QS_EXTERN_C KTSDK::RESULT CloseKtGigE(KTSDK::KtGigE **handle);
// The counts and records below come from discovery; KtGigE::Open runs one, and this runs another
// on the same object.
QS_EXTERN_C KTSDK::RESULT KtDiscovery(KTSDK::KtGigE *h);
// Counts interfaces, while KtGetNumCameras counts cameras over all of them and the two calls below
// count the cameras on one interface.
QS_EXTERN_C KTSDK::RESULT KtGetNumInterfaces(KTSDK::KtGigE *h, unsigned *count);
QS_EXTERN_C KTSDK::RESULT KtGetNumCameras(KTSDK::KtGigE *h, unsigned *count);
QS_EXTERN_C KTSDK::RESULT KtGetNumCamerasByIndex(KTSDK::KtGigE *h, unsigned interfaceIndex, unsigned *count);
QS_EXTERN_C KTSDK::RESULT KtGetNumCamerasByName(KTSDK::KtGigE *h, const char *interfaceName, unsigned *count);
// The flat record leaves out the camera records that KtGigE::GetInterfaceInfo copies into a
// KTINTERFACE_INFO, so the caller gets a fixed-size record; camera records come from
// KtDiscoveryCameraInfo.
QS_EXTERN_C KTSDK::RESULT KtDiscoveryInterfaceInfo(KTSDK::KtGigE *h, unsigned index, KT_INTERFACE_RECORD *record);
// index is a position in the discovery camera list, counted by KtGetNumCameras.
QS_EXTERN_C KTSDK::RESULT KtDiscoveryCameraInfo(KTSDK::KtGigE *h, unsigned index, KTSDK::KTCAMERA_INFO *record);
// The interface object stays kept by the system object, whose Close deletes it with its cameras,
// so the handle is refused after that.
QS_EXTERN_C KTSDK::RESULT KtOpenInterfaceByIndex(KTSDK::KtGigE *h, unsigned index, KTSDK::KtInterface **out);
QS_EXTERN_C KTSDK::RESULT KtOpenInterfaceByName(KTSDK::KtGigE *h, const char *name, KTSDK::KtInterface **out);
// Here user comes after packetSize, while InterfaceOpenCameraByIndex takes it right after the
// handle; a binder must follow each order. As with KtGigE::OpenCamera, result 31 still hands out
// an open camera in *out, which needs CameraClose.
QS_EXTERN_C KTSDK::RESULT KtOpenCameraByIndex(KTSDK::KtGigE *h, unsigned index, KTSDK::KtCamera **out,
                                              unsigned numBuffers, unsigned width, unsigned height,
                                              unsigned packetSize, void *user, KTSDK::ImageCallbackFn image,
                                              KTSDK::DisconnectCallbackFn disconnect);
// Same as the call above, but the camera is picked by device ID rather than by its place in the
// discovery list.
QS_EXTERN_C KTSDK::RESULT KtOpenCameraByName(KTSDK::KtGigE *h, const char *deviceId, KTSDK::KtCamera **out,
                                             unsigned numBuffers, unsigned width, unsigned height,
                                             unsigned packetSize, void *user, KTSDK::ImageCallbackFn image,
                                             KTSDK::DisconnectCallbackFn disconnect);
QS_EXTERN_C KTSDK::RESULT KtForceIP(KTSDK::KtGigE *h, const unsigned char *mac, unsigned long ip,
                                    unsigned long subnet, unsigned long gateway);
// Takes a bool where KtGigE::UseMTUOptimize takes an int.
QS_EXTERN_C KTSDK::RESULT KtUseMTUOptimize(KTSDK::KtGigE *h, bool on);
QS_EXTERN_C KTSDK::RESULT KtSetMTUTimeout(KTSDK::KtGigE *h, unsigned timeoutMs);
QS_EXTERN_C KTSDK::RESULT KtGetMTUTimeout(KTSDK::KtGigE *h, unsigned *timeoutMs);
QS_EXTERN_C KTSDK::RESULT KtSetGVCPTimeout(KTSDK::KtGigE *h, unsigned timeoutMs);
QS_EXTERN_C KTSDK::RESULT KtGetGVCPTimeout(KTSDK::KtGigE *h, unsigned *timeoutMs);
// The address is an unsigned long, the same width as the values of IPAddressToIPDecimal.
QS_EXTERN_C KTSDK::RESULT KtSetMultiCastAddress(KTSDK::KtGigE *h, unsigned long address);
QS_EXTERN_C KTSDK::RESULT KtGetMultiCastAddress(KTSDK::KtGigE *h, unsigned long *address);
QS_EXTERN_C KTSDK::RESULT KtSetIgnoreSubnet(KTSDK::KtGigE *h, bool ignore);
QS_EXTERN_C KTSDK::RESULT KtGetIgnoreSubnet(KTSDK::KtGigE *h, bool *ignore);
QS_EXTERN_C KTSDK::RESULT KtSetDiscoveryTimeout(KTSDK::KtGigE *h, unsigned timeoutMs);
QS_EXTERN_C KTSDK::RESULT KtGetDiscoveryTimeout(KTSDK::KtGigE *h, unsigned *timeoutMs);
QS_EXTERN_C KTSDK::RESULT KtSetCCPPrivilege(KTSDK::KtGigE *h, KTSDK::CCP_PRIVILEGE privilege);
QS_EXTERN_C KTSDK::RESULT KtUserLogging(KTSDK::KtGigE *h, const char *module, const char *sourceFile,
                                        const char *function, unsigned line, const char *message);
QS_EXTERN_C KTSDK::RESULT IPAddressToIPDecimal(KTSDK::KtGigE *h, const char *text, size_t length,
                                               unsigned long *value);
QS_EXTERN_C KTSDK::RESULT IPDecimalToIPAddress(KTSDK::KtGigE *h, unsigned long value, char *text, size_t *size);

// Interface object.
QS_EXTERN_C KTSDK::RESULT InterfaceOpenCameraByIndex(KTSDK::KtInterface *h, void *user, unsigned index,
                                                     KTSDK::KtCamera **out, unsigned numBuffers, unsigned width,
                                                     unsigned height, unsigned packetSize,
                                                     KTSDK::ImageCallbackFn image,
                                                     KTSDK::DisconnectCallbackFn disconnect);
// user is the second argument here, as in InterfaceOpenCameraByIndex; the camera is picked by
// device ID on this interface only.
QS_EXTERN_C KTSDK::RESULT InterfaceOpenCameraByName(KTSDK::KtInterface *h, void *user, const char *deviceId,
                                                    KTSDK::KtCamera **out, unsigned numBuffers, unsigned width,
                                                    unsigned height, unsigned packetSize,
                                                    KTSDK::ImageCallbackFn image,
                                                    KTSDK::DisconnectCallbackFn disconnect);
QS_EXTERN_C KTSDK::RESULT InterfaceGetNumCameras(KTSDK::KtInterface *h, unsigned *count);
// index is the camera's position on this interface, as counted by InterfaceGetNumCameras.
QS_EXTERN_C KTSDK::RESULT InterfaceGetCameraName(KTSDK::KtInterface *h, unsigned index, char *text, size_t *size);
QS_EXTERN_C KTSDK::RESULT InterfaceGetCameraID(KTSDK::KtInterface *h, unsigned index, char *text, size_t *size);
/// 0 when the interface object has a system object, else 1 (8 for a bad handle).
QS_EXTERN_C int InterfaceGetKtGigEHandle(KTSDK::KtInterface *h);
// Gives the interface's subnet as text through the same text and size pair as the getter below.
QS_EXTERN_C KTSDK::RESULT InterfaceGetSubnet(KTSDK::KtInterface *h, char *text, size_t *size);
QS_EXTERN_C KTSDK::RESULT InterfaceGetIPAddress(KTSDK::KtInterface *h, char *text, size_t *size);
// The three switches below take an int, while the system functions' switches take a bool.
QS_EXTERN_C KTSDK::RESULT InterfaceUsePacketResend(KTSDK::KtInterface *h, int on);
QS_EXTERN_C KTSDK::RESULT InterfaceUsePacketResendFrequently(KTSDK::KtInterface *h, int on);
QS_EXTERN_C KTSDK::RESULT InterfaceUseLAGMode(KTSDK::KtInterface *h, int on);
/// A bad handle gives 3 for these four.
QS_EXTERN_C KTSDK::RESULT InterfaceGetImageReceivingTimeout(KTSDK::KtInterface *h, unsigned *timeoutMs);
// Set and get work in milliseconds, as the parameter names say; the getters write through a
// pointer where KtInterface takes a reference.
QS_EXTERN_C KTSDK::RESULT InterfaceSetImageReceivingTimeout(KTSDK::KtInterface *h, unsigned timeoutMs);
QS_EXTERN_C KTSDK::RESULT InterfaceGetImageRetransTimeout(KTSDK::KtInterface *h, unsigned *timeoutMs);
QS_EXTERN_C KTSDK::RESULT InterfaceSetImageRetransTimeout(KTSDK::KtInterface *h, unsigned timeoutMs);
// Cameras handed out on this interface belong to its camera list, so a binder should not keep
// camera handles past its close.
QS_EXTERN_C KTSDK::RESULT InterfaceCloseInterface(KTSDK::KtInterface *h);

// Camera object.
QS_EXTERN_C KTSDK::RESULT CameraClose(KTSDK::KtCamera *h);
// Camera handles die with their interface object, including when the system object's Close deletes
// every interface, after which these calls refuse the handle with 8.
QS_EXTERN_C KTSDK::RESULT CameraGetGrabCondition(KTSDK::KtCamera *h, int *condition);
QS_EXTERN_C KTSDK::RESULT CameraGetWidth(KTSDK::KtCamera *h, unsigned *width);
QS_EXTERN_C KTSDK::RESULT CameraGetHeight(KTSDK::KtCamera *h, unsigned *height);
QS_EXTERN_C KTSDK::RESULT CameraSetWidth(KTSDK::KtCamera *h, unsigned width);
QS_EXTERN_C KTSDK::RESULT CameraSetHeight(KTSDK::KtCamera *h, unsigned height);
QS_EXTERN_C KTSDK::RESULT CameraGetPixelFormat(KTSDK::KtCamera *h, KTSDK::PIXEL_FORMAT *format);
QS_EXTERN_C KTSDK::RESULT CameraSetPixelFormat(KTSDK::KtCamera *h, KTSDK::PIXEL_FORMAT format);
// Sets buffer count, size and pixel format in one call; CameraGetBufferInfo reads the four back.
QS_EXTERN_C KTSDK::RESULT CameraChangeBufferFormat(KTSDK::KtCamera *h, unsigned numBuffers, unsigned width,
                                                   unsigned height, KTSDK::PIXEL_FORMAT format);
// The outputs are references, not the pointers used elsewhere, so a caller passes the four
// variables themselves.
QS_EXTERN_C KTSDK::RESULT CameraGetBufferInfo(KTSDK::KtCamera *h, unsigned &numBuffers, unsigned &width,
                                              unsigned &height, KTSDK::PIXEL_FORMAT &format);
QS_EXTERN_C KTSDK::RESULT CameraSetCustomCommand(KTSDK::KtCamera *h, const char *node, const char *value,
                                                 size_t size, int waitDone);
QS_EXTERN_C KTSDK::RESULT CameraGetCustomCommand(KTSDK::KtCamera *h, const char *node, char *text, size_t *size,
                                                 int query);
// CameraGetPropertyInfoUsingIndex reaches property records by position, with this count telling
// how many there are; CameraGetPropertyInfo reaches them by node name.
QS_EXTERN_C KTSDK::RESULT CameraGetPropertyCount(KTSDK::KtCamera *h, int *count);
QS_EXTERN_C KTSDK::RESULT CameraGetEnumPropertyItems(KTSDK::KtCamera *h, const char *node, char *text,
                                                     size_t *size);
QS_EXTERN_C KTSDK::RESULT CameraGetPropertyInfo(KTSDK::KtCamera *h, const char *node, KTSDK::_PROPERTY *property);
QS_EXTERN_C KTSDK::RESULT CameraGetPropertyInfoUsingIndex(KTSDK::KtCamera *h, int index,
                                                          KTSDK::_PROPERTY *property);
// size is passed by reference here, but by value in CameraWriteFileStream.
QS_EXTERN_C KTSDK::RESULT CameraReadFileStream(KTSDK::KtCamera *h, const char *file, char *buffer, size_t &size);
QS_EXTERN_C KTSDK::RESULT CameraWriteFileStream(KTSDK::KtCamera *h, const char *file, char *buffer, size_t size);
QS_EXTERN_C KTSDK::RESULT CameraSetHeartBeatTimeoutTryCount(KTSDK::KtCamera *h, unsigned count);
QS_EXTERN_C KTSDK::RESULT CameraGetHeartBeatTimeoutTryCount(KTSDK::KtCamera *h, unsigned *count);
QS_EXTERN_C KTSDK::RESULT CameraGrab(KTSDK::KtCamera *h);
// Takes a frame count, where CameraGrab takes none.
QS_EXTERN_C KTSDK::RESULT CameraSnap(KTSDK::KtCamera *h, unsigned frames);
QS_EXTERN_C KTSDK::RESULT CameraAbort(KTSDK::KtCamera *h);
QS_EXTERN_C KTSDK::RESULT CameraGetGrabData(KTSDK::KtCamera *h, KTSDK::IMAGE_INFO *info);
QS_EXTERN_C KTSDK::RESULT CameraGetAcquisitionTimeOut(KTSDK::KtCamera *h, unsigned *timeoutMs);
QS_EXTERN_C KTSDK::RESULT CameraSetAcquisitionTimeOut(KTSDK::KtCamera *h, unsigned timeoutMs);
QS_EXTERN_C KTSDK::RESULT CameraGetDeviceModelName(KTSDK::KtCamera *h, int index, char *text, size_t *size);
QS_EXTERN_C KTSDK::RESULT CameraGetDeviceVersion(KTSDK::KtCamera *h, int index, char *text, size_t *size);
QS_EXTERN_C KTSDK::RESULT CameraGetDeviceVendorName(KTSDK::KtCamera *h, int index, char *text, size_t *size);
QS_EXTERN_C KTSDK::RESULT CameraGetDeviceID(KTSDK::KtCamera *h, int index, char *text, size_t *size);
// Hands out the interface object whose camera list holds this camera.
QS_EXTERN_C KTSDK::RESULT CameraGetInterfaceHandle(KTSDK::KtCamera *h, KTSDK::KtInterface **iface);
QS_EXTERN_C KTSDK::RESULT CameraGigEGetColorRGBGain(KTSDK::KtCamera *h, int channel, double *gain);
QS_EXTERN_C KTSDK::RESULT CameraGigESetColorRGBGain(KTSDK::KtCamera *h, int channel, double gain);
// The value comes back through a reference, selected by the STREAM_INFO selector.
QS_EXTERN_C KTSDK::RESULT CameraGetStreamInfo(KTSDK::KtCamera *h, KTSDK::STREAM_INFO selector, unsigned &value);
QS_EXTERN_C KTSDK::RESULT CameraGigEGetTemperature(KTSDK::KtCamera *h, double *temperature);
// size is a reference here, while the other text getters take a size_t pointer.
QS_EXTERN_C KTSDK::RESULT CameraGigEGetSerialNumber(KTSDK::KtCamera *h, char *text, size_t &size);
QS_EXTERN_C KTSDK::RESULT CameraGetUARTCustomCommand(KTSDK::KtCamera *h, const char *command, char *reply,
                                                     size_t *size);
QS_EXTERN_C KTSDK::RESULT CameraSetUARTCustomCommand(KTSDK::KtCamera *h, const char *command);
// size is int64_t* here and uint64_t* in CameraWriteData; a binder must declare each exactly as
// given.
QS_EXTERN_C KTSDK::RESULT CameraReadData(KTSDK::KtCamera *h, void *buffer, int64_t address, int64_t *size);
QS_EXTERN_C KTSDK::RESULT CameraWriteData(KTSDK::KtCamera *h, void *buffer, int64_t address, uint64_t *size);
// name comes with an explicit length, and callback is the function tied to eventId.
QS_EXTERN_C KTSDK::RESULT CameraSetEventControl(KTSDK::KtCamera *h, unsigned eventId, const char *name,
                                                size_t length, KTSDK::EventControlCallbackFn callback);
QS_EXTERN_C KTSDK::RESULT CameraUseIndependentCallback(KTSDK::KtCamera *h, int on);
// Replaces the image callback given at open; the user pointer given at open stays the callback's
// first argument.
QS_EXTERN_C KTSDK::RESULT CameraSetImageCallback(KTSDK::KtCamera *h, KTSDK::ImageCallbackFn callback);
/// The camera's device handle, or null for a bad handle.
QS_EXTERN_C DEV_HANDLE CameraGetDeviceHandle(KTSDK::KtCamera *h);
