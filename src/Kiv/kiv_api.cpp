// The flat functions over the process-wide table of objects.
#include "kiv/kiv_api.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "kiv/kiv.h"
#include "log_category.h"
#include "unit_factory.h"

namespace {

constexpr int kEntries = 3;
constexpr int kNotOpen = 3;

/// The table. Each call takes a reference to its entry's object for the length of the call, so a close on
/// another thread deletes the object only after the calls in progress have returned.
struct Table {
    std::mutex lock;  // guards objects and markers; never held across a call into an object
    std::condition_variable released;
    std::shared_ptr<CKiv> objects[kEntries];
    int markers[kEntries] = {kNotOpen, kNotOpen, kNotOpen};
    std::mutex openClose;  // held by KIV_Open while it builds and places an object, by KIV_Close
};

Table &table() {
    static Table *t = new Table;  // never destroyed: hosts close what they opened before unloading
    return *t;
}

bool validIndex(int index) {
    return index >= 0 && index < kEntries;
}

/// The entry's object for the length of one call; empty for an invalid index or an empty entry.
class Ref {
public:
    explicit Ref(int index) {
        if (!validIndex(index)) return;
        std::lock_guard lock(table().lock);
        object_ = table().objects[index];
    }
    ~Ref() {
        if (!object_) return;
        {
            std::lock_guard lock(table().lock);
            object_.reset();
        }
        table().released.notify_all();
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    CKiv *operator->() const { return object_.get(); }
    explicit operator bool() const { return bool(object_); }

private:
    std::shared_ptr<CKiv> object_;
};

/// Takes the entry's object out of the table and deletes it once no call holds it. Called with openClose
/// held.
void retire(int index) {
    Table &t = table();
    std::unique_lock lock(t.lock);
    std::shared_ptr<CKiv> object = std::move(t.objects[index]);
    if (!object) return;
    t.released.wait(lock, [&] { return object.use_count() == 1; });
    lock.unlock();
    object.reset();
}

}  // namespace

int KIV_Open(int index, int *reserved) {
    if (reserved) *reserved = 0;
    if (!validIndex(index)) return 0;
    Table &t = table();
    {
        std::lock_guard lock(t.lock);
        if (t.markers[index] == index) return 0;
    }
    auto object = std::make_shared<CKiv>();
    std::string name;
    if (object->GetCameraNameAndIndexbyHandType(name, ECAM_HAND_TYPE(index)) < 0 &&
        !(index == HAND_TYPE_RIGHT && object->GetCameraNameAndIndexbyHandType(name, HAND_TYPE_DEFAULT) >= 0)) {
        LOG(Kiv, Info) << "KIV_Open(" << index << "): no unit for the hand type";
        return 0;
    }
    std::lock_guard openClose(t.openClose);
    {
        // Another thread's open of this index may have finished while the unit was looked for.
        std::lock_guard lock(t.lock);
        if (t.markers[index] == index) return 0;
    }
    TKIV_INIT_PARAM param;
    param.eSensorType = SENSOR_TYPE_STANDARD;
    param.strCameraName = name;
    param.nReservedCount = 20;
    if (name.find("R8K-2400K-Q731") != std::string::npos) {
        param.eSensorType = SENSOR_TYPE_KIOSK;
        param.nKioskFlag = 1;
        param.nClubDataMode = 1;
    } else if (name.find("R8F-2400K-Q731") != std::string::npos) {
        param.eSensorType = SENSOR_TYPE_FIXED;
        param.nClubDataMode = 1;
    } else if (name.find("R8R-2400K-Q731") != std::string::npos) {
        param.nClubDataMode = 1;
    }
    const int result = object->Initialize(param);
    retire(index);
    {
        std::lock_guard lock(t.lock);
        t.objects[index] = std::move(object);
        t.markers[index] = index;
    }
    return result;
}

int KIV_Close(int index) {
    if (!validIndex(index)) return 0;
    Table &t = table();
    {
        Ref self(index);
        if (!self) return 0;
        // Deleting an object from its own command worker would wait for itself.
        if (self->OnWorkerThread()) {
            LOG(Kiv, Error) << "KIV_Close(" << index << ") from that object's own callback refused";
            return 0;
        }
    }
    std::lock_guard openClose(t.openClose);
    retire(index);
    std::lock_guard lock(t.lock);
    t.markers[index] = kNotOpen;
    return 1;
}

int KIV_Start(int index) {
    Ref o(index);
    if (!o) return 0;
    o->SetUserCallFlag(0);
    return o->Start();
}

int KIV_Stop(int index) {
    Ref o(index);
    if (!o) return 0;
    o->SetUserCallFlag(1);
    return o->Stop();
}

int KIV_Reset(int index) {
    Ref o(index);
    if (!o) return 0;
    o->Reset();
    return 1;
}

int KIV_GetCurrStatus(ESEQUENCE_STATUS *status, int index) {
    Ref o(index);
    if (!o || !status) return 0;
    *status = o->GetSequenceStatus();
    return 1;
}

int KIV_SetCommandHandler(CommandHandlerFn fn, int index) {
    Ref o(index);
    if (!o || !fn) return 0;
    o->SetCommandHandler(fn);
    return 1;
}

void KIV_SetDevMode(int mode, int index) {
    Ref o(index);
    if (o) o->SetDevMode(mode);
}

void KIV_SetLogPath(const wchar_t *path, int index) {
    Ref o(index);
    if (o) o->SetLogPath(kiv::fromWide(path));
}

void KIV_SetSearchBallTimeout(unsigned ms, int index) {
    Ref o(index);
    if (o) o->SetSearchBallTimeout(ms);
}

void KIV_SetSearchBallTryCount(unsigned count, int index) {
    Ref o(index);
    if (o) o->SetSearchBallTryCount(count);
}

int KIV_GetCurrBallPos(unsigned camPos, unsigned *x, unsigned *y, unsigned *radius, int index) {
    Ref o(index);
    if (!o || !x || !y || !radius) return 0;
    return o->GetCurrBallPos(camPos, *x, *y, *radius);
}

int KIV_GetShotInfo(TSHOT_INFO *info, int index) {
    Ref o(index);
    if (!o || !info) return 0;
    return o->GetShotInfo(info);
}

int KIV_GetLogPath(wchar_t *buffer, int size, ELOG_TYPE type, int index) {
    Ref o(index);
    if (!o || !buffer || size <= 0) return 0;
    return o->GetLogPath(buffer, size, type);
}

int KIV_SetClubType(ECLUB_TYPE type, int index) {
    Ref o(index);
    return o ? o->SetClubType(type) : 0;
}

int KIV_GetClubType(ECLUB_TYPE *type, int index) {
    Ref o(index);
    return o ? o->GetClubType(type) : 0;
}

int KIV_GetSensorInfo(TSENSOR_INFO *info, int index) {
    Ref o(index);
    return o && info ? o->GetSensorInfo(*info) : 0;
}

int KIV_GetConnectionInfo(TCONNECTION_INFO *info, int index) {
    Ref o(index);
    return o && info ? o->GetConnectionInfo(*info) : 0;
}

int KIV_SetUseSwingMotion(int use, int index) {
    Ref o(index);
    if (!o) return 0;
    o->SetUseSwingMotion(use);
    return 1;
}

int KIV_GetSwingMotionCount(int *count, int index) {
    Ref o(index);
    return o ? o->GetSwingMotionCount(count) : 0;
}

int KIV_GetSwingMotionImage(unsigned char **data, unsigned *width, unsigned *height, unsigned *depth,
                            unsigned frameIndex, int index) {
    Ref o(index);
    return o ? o->GetSwingMotionImage(data, width, height, depth, frameIndex) : 0;
}

int KIV_GetAbnormalImageCount(unsigned *lost, unsigned *corrupted, int index) {
    Ref o(index);
    if (!o) return 0;
    o->GetAbnormalImageCount(lost, corrupted);
    return 1;
}

int KIV_SetHandType(ECAM_HAND_TYPE type) {
    Table &t = table();
    Ref first(1), second(2);
    int entry = 0;
    if (first) {
        if (second) return 0;
        entry = 1;
    } else if (second) {
        entry = 2;
    } else {
        return 0;
    }
    const int result = (entry == 1 ? first : second)->SetHandTypeFromAPI(type);
    std::lock_guard lock(t.lock);
    t.markers[entry] = int(type);
    return result;
}
