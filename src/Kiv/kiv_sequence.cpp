// CKiv: the command dispatch, the unit's callbacks, the ready-ball search thread and the steps of the
// sequence whose own parts fill them in (until then they keep the object's defaults).
#include <chrono>
#include <ctime>
#include <filesystem>

#include "kiv/kiv.h"
#include "kiv_state.h"
#include "log_category.h"

void CKiv::CommandHandler(unsigned command, uint64_t wparam, int64_t lparam) {
    switch (command) {
    case ECMD_TRAJ_IMAGE:
        // TODO: the shot-image collection takes the image here; meanwhile its record is only released.
        delete reinterpret_cast<TSHOT_IMAGE_INFO *>(wparam);
        return;
    case ECMD_RESET:
    case 6:
        return;
    case ECMD_BALL_IMPACT:
    case ECMD_DISCONNECT:
    case ECMD_FOUND_READY_BALL:
    case ECMD_BALL_DISAPPEARED:
    case ECMD_3D_MATCHING_ERROR:
    case ECMD_SWING_MOTION_COMPLETE:
        break;
    default:
        WriteLog("Unknown CMD!!");
        return;
    }
    // TODO: each command's own handling (arming, impact, restart of the search) comes before the host
    // sees it; the host is told meanwhile.
    if (CommandHandlerFn host = s_->hostCallback.load()) {
        host(ECOMMAND(command), wparam, lparam);
    } else {
        WriteLog("CommandHandler : User Callback is NULL");
    }
}

void CKiv::ShotEvent(unsigned sensor, unsigned index, int multiBall, void *user) {
    auto *self = static_cast<CKiv *>(user);
    if (!self) return;
    self->Post(ECMD_TRAJ_IMAGE, reinterpret_cast<uint64_t>(new TSHOT_IMAGE_INFO{sensor, index, multiBall}));
}

void CKiv::CallbackDisconnection(void *user) {
    auto *self = static_cast<CKiv *>(user);
    if (!self) return;
    self->s_->disconnected.store(1);
    self->WriteLog("CallbackDisconnection");
    // Straight to the handler on this thread, not through the queue: the host hears of the lost link
    // even while the worker is busy.
    self->CommandHandler(ECMD_DISCONNECT, 0, 0);
}

int CKiv::RunSearchBallThread() {
    State &s = *s_;
    StopSearchBallThread();
    s.searchStop.store(0);
    s.searchWake.reset();
    s.searchThread.start("KivSearch", [this] {
        State &st = *s_;
        st.searchRunning.store(1);
        // TODO: the ready-ball search runs here; meanwhile the thread only waits for its stop.
        while (st.searchStop.load() == 0)
            st.searchWake.wait(std::chrono::milliseconds(100));
        st.searchRunning.store(0);
    });
    return 1;
}

int CKiv::StopSearchBallThread() {
    State &s = *s_;
    s.searchStop.store(1);
    s.searchWake.set();
    return s.searchThread.join(std::chrono::milliseconds(1000)) ? 1 : 0;
}

void CKiv::BackupFlatFieldFile() {
    namespace fs = std::filesystem;
    const fs::path folder = s_->logRoot + s_->shotLogSubfolder;
    std::error_code ec;
    if (!fs::exists(folder / "ffc.ffc", ec)) return;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char name[64];
    std::snprintf(name, sizeof name, "%04dY_%02dM_%02dD_%02dh%02dm%02ds.ffc", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    fs::copy_file(folder / "ffc.ffc", folder / name, fs::copy_options::overwrite_existing, ec);
    if (ec) WriteLog("flat-field back-up failed: " + ec.message());
}

// Defaults until the flat-field and swing-motion parts fill these in.
void CKiv::ReadSwingMotionSizeFromKivIniFile() {}
void CKiv::DeleteTemporaryFlatFieldFile() {}
void CKiv::CalcSwingMotionInterval() {}
void CKiv::InitSwingMotionImg() {}
