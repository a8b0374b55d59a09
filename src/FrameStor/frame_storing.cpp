// CFrameStoring: dialog lifetime, runs (start, capture condition, frames into the pool, end).
#include "framestor/frame_storing.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "correct_time.h"
#include "frame_convert.h"
#include "frame_stor_dlg_impl.h"
#include "frame_stor_dlg_view.h"
#include "frame_storing_internal.h"
#include "mem_pool.h"
#include "memory_status.h"
#include "platform/log.h"
#include "save.h"
#include "shared_qt/qt_dispatch.h"

LOG_CATEGORY(FrameStor)

namespace {

// Reads the steady clock in nanoseconds; this is the default frame clock, and kTicksPerSecond
// below matches that unit.
int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int64_t kTicksPerSecond = 1000000000;

// Formats, for example, 3.456 seconds as "Recording time : 3.46 seconds".
std::string recordingTimeLine(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "Recording time : %0.2f seconds", seconds);
    return text;
}

}  // namespace

CFrameStoring::Internal::Internal() : clock(steadyNow) {}
CFrameStoring::Internal::~Internal() = default;

CFrameStoring::CFrameStoring(unsigned width, unsigned height, int pixelFormat)
    : m_unWidth(width), m_unHeight(height), m_nPixelFormat(pixelFormat), internal_(std::make_unique<Internal>()) {
    // The elapsed-time object reads the recorder's clock, so a clock given to SetClock also drives
    // the recording time.
    m_pCorrectTime = std::make_unique<CCorrectTime>([this] { return now(); });
}

CFrameStoring::~CFrameStoring() {
    // The save thread uses this recorder, its dialog and its saver until it
    // ends: stop it between two frames and wait for it first.
    internal_->stopSave = true;
    if (m_threadSave.joinable()) m_threadSave.join();
    DestroyRecordSettingDlg();
    // Taken last: the save thread has ended and the dialog is gone; the records are cleared before
    // the pool they point into.
    std::lock_guard guard(internal_->lock);
    m_listImgInfo.clear();
    m_pMemPool.reset();
    m_pCorrectTime.reset();
}

int64_t CFrameStoring::now() const { return internal_->clock(); }

void CFrameStoring::SetClock(FrameClock clock) {
    std::lock_guard guard(internal_->lock);
    // A null clock restores the steady clock rather than leaving none.
    internal_->clock = clock ? std::move(clock) : FrameClock(steadyNow);
}

CFrameStorDlg *CFrameStoring::GetRecordSettingDlg() const {
    std::lock_guard guard(internal_->lock);
    // The returned pointer carries no ownership; the recorder's shared_ptr keeps the dialog alive
    // until DestroyRecordSettingDlg.
    return m_pRecordSettingDlg.get();
}

bool CFrameStoring::IsRecording() const { return m_bRecording.load() != 0; }
bool CFrameStoring::IsSaving() const { return internal_->saving.load(); }

void CFrameStoring::WaitSaveThread() {
    if (m_threadSave.joinable()) m_threadSave.join();
}

std::vector<CImgInfo> CFrameStoring::GetRecords() const {
    std::lock_guard guard(internal_->lock);
    return {m_listImgInfo.begin(), m_listImgInfo.end()};
}

void CFrameStoring::CreateRecordSettingDlg(QWidget *parent) {
    // Any earlier dialog and window are torn down first, so one recorder holds at most one dialog.
    DestroyRecordSettingDlg();
    auto dialog = std::make_shared<CFrameStorDlg>(this);
    std::unique_ptr<FrameStorDlgView> view;
    // With a widget application the dialog gets its window on screen;
    // without one its logic alone stands for it.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        view = std::make_unique<FrameStorDlgView>(*dialog, parent);
        // Without a widget application the Impl keeps its default InlineDispatch.
        dialog->impl().setDispatch(std::make_unique<sharedqt::QtDispatch>(view.get()));
    }
    // Initialised before it is published under the lock, so threads that fetch the dialog pointer
    // never see it uninitialised.
    dialog->OnInitDialog();
    {
        std::lock_guard guard(internal_->lock);
        m_pRecordSettingDlg = dialog;
    }
    internal_->view = std::move(view);
    if (internal_->view) internal_->view->showDialog();
}

void CFrameStoring::DestroyRecordSettingDlg() {
    std::shared_ptr<CFrameStorDlg> dialog;
    {
        std::lock_guard guard(internal_->lock);
        // Moved out under the lock, so Start, SetImageData and saves see no dialog from here on,
        // while copies they already hold keep the logic alive.
        dialog = std::move(m_pRecordSettingDlg);
    }
    if (!dialog) return;
    // The window goes first; a grab or save thread that still holds the
    // logic finds no window and no dispatch from here on.
    dialog->OnDestroy();
    internal_->view.reset();
}

void CFrameStoring::RevokeImgBuff() {
    std::lock_guard guard(internal_->lock);
    // The save thread walks the list without the lock, so the list must not change while saving is
    // set.
    if (internal_->saving) {
        LOG(FrameStor, Warning) << "frame records kept: a save is walking them";
        return;
    }
    m_listImgInfo.clear();
}

void CFrameStoring::Start() {
    std::shared_ptr<CFrameStorDlg> dialog;
    {
        std::lock_guard guard(internal_->lock);
        dialog = m_pRecordSettingDlg;
    }
    // The run keeps the settings of this moment: a field changed during the
    // run cannot make it endless.
    CaptureSettings settings;
    // Without a dialog the settings stay default-constructed and the valid() check below decides
    // whether the run may start.
    if (dialog) settings = CaptureSettings::from(*dialog);
    std::string refusal;
    {
        std::lock_guard guard(internal_->lock);
        const CaptureSettings before = internal_->settings;
        // Stored first and put back on refusal, so a refused Start leaves the settings of the last
        // accepted run in place.
        internal_->settings = settings;
        if (internal_->saving) {
            refusal = "A save is running; the recorded frames are kept.";
        } else if (!settings.valid()) {
            refusal = kRefuseNumbersText;
        } else {
            // The records point into slices of the pool, so they are cleared before the pool; the
            // old pool is released before Create asks for a new one.
            m_listImgInfo.clear();
            m_pMemPool.reset();
            m_pMemPool = CMemPool::Create();
            if (!m_pMemPool) refusal = CMemPool::ResultText(CMemPool::kOutOfMemory);
        }
        if (!refusal.empty()) {
            internal_->settings = before;
        } else {
            // The stored count starts at 1 because mode 0 compares it with M before incrementing:
            // with M = 3 frames are stored at counts 1, 2 and 3, and the next frame ends the run.
            // A last stored time of 0 marks the next frame as the run's first.
            m_nNextIndex = 1;
            m_unStoredCount = 1;
            m_n64FirstTime = 0;
            m_n64LastStoredTime = 0;
            internal_->runOpen = true;
            internal_->refusalLogged = false;
            m_pCorrectTime->start();
            // Set last, under the lock, once everything the frame path reads is ready.
            m_bRecording = 1;
            LOG(FrameStor, Info) << "run started: mode " << settings.mode << ", N " << settings.n << ", M "
                                 << settings.m << ", pool " << m_pMemPool->__n64MemTotalSize << " bytes";
        }
    }
    // The refusal is logged outside the lock, as the dialog is called without it.
    if (!refusal.empty() && dialog) dialog->AppendLog(refusal);
}

void CFrameStoring::End() {
    std::shared_ptr<CFrameStorDlg> dialog;
    bool report = false;
    double seconds = 0.0;
    {
        std::lock_guard guard(internal_->lock);
        // Cleared first so that frames arriving now stop at SetImageData's checks.
        m_bRecording = 0;
        dialog = m_pRecordSettingDlg;
        // runOpen makes the time line appear once per run, even if End is called again.
        if (dialog && internal_->runOpen) {
            // A run that ended by itself was paused at that moment.
            if (!m_pCorrectTime->paused()) m_pCorrectTime->pause();
            seconds = m_pCorrectTime->elapsedSeconds();
            report = true;
        }
        internal_->runOpen = false;
    }
    if (report) dialog->AppendLog(recordingTimeLine(seconds));
}

int CFrameStoring::__bIsSaveCondition(CImgInfo &info, float &progress) {
    // Read without taking the lock because SetImageData calls this while holding internal_->lock.
    CFrameStorDlg *dialog = m_pRecordSettingDlg.get();
    if (!dialog || !dialog->HasWindow()) return 0;
    const CaptureSettings &s = internal_->settings;
    if (!s.valid()) return 0;
    // The first frame of a run sets both the start time and the last stored time.
    if (m_n64LastStoredTime == 0) {
        m_n64FirstTime = info.time;
        m_n64LastStoredTime = info.time;
    }
    // Ticks are nanoseconds: a frame 2,500,000 ticks after the first gives 2,500,000 × 1000 /
    // 1,000,000,000 = 2 ms, the division dropping the fraction.
    const int64_t elapsedMs = (info.time - m_n64FirstTime) * 1000 / kTicksPerSecond;
    bool store = false;
    bool ended = false;
    switch (s.mode) {
    // Mode 0 counts stored frames against M; the progress is taken before the count grows, so the
    // first frame shows 1/M.
    case 0:
        store = m_unStoredCount <= unsigned(s.m);
        progress = float(m_unStoredCount) / float(s.m);
        ended = m_unStoredCount > unsigned(s.m);
        break;
    // Mode 1 stores every frame up to M ms after the first, that first frame at 0 ms included.
    case 1:
        store = elapsedMs <= s.m;
        progress = float(elapsedMs) / float(s.m);
        ended = elapsedMs > s.m;
        break;
    // Mode 2 keeps each Nth frame index up to M: with N = 3 and M = 10, frames 3, 6 and 9 are
    // stored and frame 11 ends the run.
    case 2:
        store = info.index <= s.m && info.index % s.n == 0;
        progress = float(info.index) / float(s.m);
        ended = info.index > s.m;
        break;
    case 3: {
        // The window closes 0.99 N after M when the sampling period is
        // shorter than the run. Since the last stored frame is measured with
        // a fresh reading and the first frame sets it, the first frame of a
        // run is never stored.
        const int64_t window = s.n < s.m ? int64_t(0.99 * s.n) : 0;
        const int64_t sinceStoredMs = (now() - m_n64LastStoredTime) * 1000 / kTicksPerSecond;
        store = elapsedMs <= s.m + window && sinceStoredMs >= s.n;
        progress = float(elapsedMs) / float(s.m);
        ended = elapsedMs > s.m + window;
        break;
    }
    default: return 0;
    }
    // Ending stops the run here, on the grab thread, and pauses the time at that frame; End then
    // only reads the paused time.
    if (ended) {
        m_bRecording = 0;
        m_pCorrectTime->pause();
        progress = 1.0f;
        return 0;
    }
    return store ? 1 : 0;
}

void CFrameStoring::SetImageData(void *_pImage, unsigned width, unsigned height, int pixelFormat) {
    // Without a size the buffer is taken as SIZE_MAX bytes, so the size check never refuses these
    // frames.
    SetImageData(_pImage, SIZE_MAX, width, height, pixelFormat);
}

void CFrameStoring::SetImageData(const void *_pImage, size_t bufferBytes, unsigned width, unsigned height,
                                 int pixelFormat) {
    // Frames outside a run cost one load.
    if (!_pImage || !m_bRecording.load(std::memory_order_acquire)) return;
    enum class Outcome { Stored, Skipped, Ended, PoolFailed, Refused } outcome = Outcome::Skipped;
    std::shared_ptr<CFrameStorDlg> dialog;
    float progress = 0.0f;
    int poolResult = CMemPool::kSuccess;
    const size_t bytes = framestor::frameBytes(width, height, pixelFormat);
    {
        std::lock_guard guard(internal_->lock);
        dialog = m_pRecordSettingDlg;
        // Rechecked under the lock: the run may have ended, or the dialog gone, since the unlocked
        // read.
        if (!m_pMemPool || !dialog || !dialog->HasWindow() || !m_bRecording) return;
        if (bytes > bufferBytes) {
            // Only the first oversized frame of a run is logged; later ones return silently until
            // Start clears the flag.
            if (internal_->refusalLogged) return;
            internal_->refusalLogged = true;
            outcome = Outcome::Refused;
        } else {
            // The latest frame's geometry is kept for the saver and for the frame-count estimate.
            m_unWidth = width;
            m_unHeight = height;
            m_nPixelFormat = pixelFormat;
            CImgInfo info;
            // Every frame reaching this point takes an index, stored or not, so indexes count
            // arriving frames from 1.
            info.index = m_nNextIndex++;
            info.width = width;
            info.height = height;
            info.pixelFormat = pixelFormat;
            info.time = now();
            if (__bIsSaveCondition(info, progress)) {
                void *slice = nullptr;
                poolResult = m_pMemPool->eGetMem(&slice, int64_t(bytes));
                if (poolResult != CMemPool::kSuccess) {
                    // Ended here, so that the frames that follow before the
                    // dialog's thread runs "End Recording" are not tried.
                    m_bRecording = 0;
                    m_pCorrectTime->pause();
                    outcome = Outcome::PoolFailed;
                } else {
                    std::memcpy(slice, _pImage, bytes);
                    info.buffer = static_cast<uint8_t *>(slice);
                    ++m_unStoredCount;
                    m_n64LastStoredTime = info.time;
                    outcome = Outcome::Stored;
                }
            } else if (!m_bRecording) {
                outcome = Outcome::Ended;
            }
            // Skipped and ending frames are recorded too, with no buffer set by this path; the
            // save walks them but only writes records that have a buffer.
            if (outcome != Outcome::PoolFailed) m_listImgInfo.push_back(info);
        }
    }
    // The dialog is called without the lock: its "End Recording" comes back here.
    switch (outcome) {
    case Outcome::Refused: {
        char text[160];
        std::snprintf(text, sizeof text, "A frame of %zu bytes is larger than its buffer of %zu bytes; not recorded.",
                      bytes, bufferBytes);
        LOG(FrameStor, Warning) << text;
        dialog->AppendLog(text);
        return;
    }
    case Outcome::PoolFailed:
        dialog->AppendLog(CMemPool::ResultText(poolResult));
        dialog->PostEndRecording();
        return;
    case Outcome::Ended:
        // The frame that ended the run reports the final progress, 100, since __bIsSaveCondition
        // set it to 1.
        dialog->SetProgressRange(0, 100, 1);
        dialog->PostEndRecording();
        dialog->SetProgress(int(progress * 100.0f));
        return;
    case Outcome::Stored:
        dialog->SetProgressRange(0, 100, 1);
        // Progress is shown only while the run goes on; the ending frame reports it through the
        // Ended case instead.
        if (m_bRecording) dialog->SetProgress(int(progress * 100.0f));
        return;
    case Outcome::Skipped: dialog->SetProgressRange(0, 100, 1); return;
    }
}

int CFrameStoring::__bGetAvailableMemory(uint64_t &bytes) {
    // Returns 0 when the memory status cannot be read; bytes is then left unchanged.
    auto status = framestor::readMemoryStatus();
    if (!status) return 0;
    bytes = status->availablePhysical;
    return 1;
}

int CFrameStoring::__bGetAvailableFrameCount(unsigned &frames) {
    auto status = framestor::readMemoryStatus();
    unsigned width, height;
    int format;
    {
        std::lock_guard guard(internal_->lock);
        width = m_unWidth;
        height = m_unHeight;
        format = m_nPixelFormat;
    }
    // Without a frame geometry and format no estimate is given and frames is left unchanged.
    if (!status || width == 0 || height == 0 || format == 0) return 0;
    // Whole bytes of the bit count: 12-bit packed formats count one byte here.
    const uint64_t bytesPerPixel = (unsigned(format) >> 19) & 0x1F;
    if (bytesPerPixel == 0) return 0;
    // 80% of free physical memory is counted: 10,000,000,000 free bytes give 8,000,000,000 usable,
    // which at 1920 × 1080 with 2 bytes per pixel (4,147,200 per frame) gives 1929 frames.
    const uint64_t usable = uint64_t(double(status->availablePhysical) * 0.8);
    frames = unsigned(usable / (uint64_t(width) * height * bytesPerPixel));
    return 1;
}
