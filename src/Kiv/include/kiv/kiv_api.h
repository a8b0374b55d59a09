// The launch-monitor SDK's flat functions: one object per hand type (index 0 default, 1 right, 2 left).
#pragma once

#include "kiv/kiv_types.h"
#include "shared/export.h"

// Every int function returns 0 for an index that is not 0, 1 or 2 or has no object. Calls for one index
// may come from several threads; KIV_Close waits for the calls in progress on its index before it deletes
// the object.
QS_EXTERN_C int KIV_Open(int index, int *reserved);
QS_EXTERN_C int KIV_Close(int index);
QS_EXTERN_C int KIV_Start(int index);
QS_EXTERN_C int KIV_Stop(int index);
QS_EXTERN_C int KIV_Reset(int index);
QS_EXTERN_C int KIV_GetCurrStatus(ESEQUENCE_STATUS *status, int index);
QS_EXTERN_C int KIV_SetCommandHandler(CommandHandlerFn fn, int index);
QS_EXTERN_C void KIV_SetDevMode(int mode, int index);
QS_EXTERN_C void KIV_SetLogPath(const wchar_t *path, int index);
QS_EXTERN_C void KIV_SetSearchBallTimeout(unsigned ms, int index);
QS_EXTERN_C void KIV_SetSearchBallTryCount(unsigned count, int index);
QS_EXTERN_C int KIV_GetCurrBallPos(unsigned camPos, unsigned *x, unsigned *y, unsigned *radius, int index);
QS_EXTERN_C int KIV_GetShotInfo(TSHOT_INFO *info, int index);
QS_EXTERN_C int KIV_GetLogPath(wchar_t *buffer, int size, ELOG_TYPE type, int index);
QS_EXTERN_C int KIV_SetClubType(ECLUB_TYPE type, int index);
QS_EXTERN_C int KIV_GetClubType(ECLUB_TYPE *type, int index);
QS_EXTERN_C int KIV_GetSensorInfo(TSENSOR_INFO *info, int index);
QS_EXTERN_C int KIV_GetConnectionInfo(TCONNECTION_INFO *info, int index);
QS_EXTERN_C int KIV_SetUseSwingMotion(int use, int index);
QS_EXTERN_C int KIV_GetSwingMotionCount(int *count, int index);
QS_EXTERN_C int KIV_GetSwingMotionImage(unsigned char **data, unsigned *width, unsigned *height, unsigned *depth,
                                        unsigned frameIndex, int index);
QS_EXTERN_C int KIV_GetAbnormalImageCount(unsigned *lost, unsigned *corrupted, int index);
/// For the fixed unit, which serves either hand: acts on entry 1 (or 2 when 1 is empty); 0 when both hold
/// an object.
QS_EXTERN_C int KIV_SetHandType(ECAM_HAND_TYPE type);
