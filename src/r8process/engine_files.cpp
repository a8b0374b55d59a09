// The engine's files: its folders, brightness data, background pictures and saved images.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "engine_common.h"
#include "platform/module.h"
#include "r8process/kt_r8_process_hd.h"

namespace fs = std::filesystem;

namespace {

// Size of the caller's buffer that GetPreDefinedPath fills, counting the terminating zero; a
// longer folder name leaves the buffer empty.
constexpr size_t kPathBuffer = 260;
constexpr uint32_t kBrightnessMagic = 0x4442544B;  // "KTBD"
constexpr uint32_t kBrightnessVersion = 1;
// modelTerms fills exactly this many values, so CreateBrightnessData needs at least this many
// usable markers to fit the model.
constexpr int kModelTerms = 6;  // 1, x, y, x², xy, y²
constexpr double kTargetBrightness = 128.0;
// Number of TBRIGHTNESS_INFO entries read from every records array; both the gain and the fit walk
// all of them.
constexpr int kBrightnessRecords = 11;

/// The stored flat-field model: the frame's brightness is 1 / q(x, y)² with q a quadratic in the
/// normalised pixel position, which natural (cos⁴) vignetting follows exactly.
struct BrightnessFile {
    // The struct is written and read as raw bytes, so its in-memory layout, padding included, is
    // the file format; readBrightnessFile rejects a file whose magic or version differs or whose
    // size is zero.
    uint32_t magic = kBrightnessMagic;
    uint32_t version = kBrightnessVersion;
    uint32_t width = 0;
    uint32_t height = 0;
    double gain = 1.0;
    double coefficients[kModelTerms] = {};
};

fs::path toolsFolder() {
    // A set, non-empty environment variable wins over the folder of the module holding this code;
    // either way the brightness data, background pictures and Debug folder all live under the
    // returned Tools folder.
    if (const char *root = std::getenv("KESTRANA_KIV_PATH"); root != nullptr && root[0] != '\0')
        return fs::path(root) / "Tools";
    return platform::Module::folderOf(reinterpret_cast<const void *>(&toolsFolder)) / "Tools";
}

const char *sensorWord(ECAM_POS sensor) {
    // Every value other than the secondary is named PRIMARY, so unknown sensors share the
    // primary's file.
    return sensor == CAM_POS_SECONDARY ? "SECONDARY" : "PRIMARY";
}

const char *handWord(ECAM_HAND_TYPE hand) {
    switch (hand) {
    case HAND_TYPE_RIGHT:
        return "RIGHT";
    case HAND_TYPE_LEFT:
        return "LEFT";
    // Hand values other than right and left all share one DEFAULT file.
    default:
        return "DEFAULT";
    }
}

fs::path brightnessPath(ECAM_POS sensor, ECAM_HAND_TYPE hand) {
    // Example: the secondary sensor with the left hand reads and writes
    // Tools/BrightnessData_SECONDARY_LEFT.dat.
    return toolsFolder() /
           (std::string("BrightnessData_") + sensorWord(sensor) + "_" + handWord(hand) + ".dat");
}

/// The calibration tool saves the primary's clean mat as LEFT and the secondary's as RIGHT.
fs::path backgroundPath(ECAM_POS sensor) {
    // The hand plays no part here: each sensor has a single background picture.
    return toolsFolder() / "CalImg" /
           (sensor == CAM_POS_SECONDARY ? "CleanedMatImage_RIGHT.bmp" : "CleanedMatImage_LEFT.bmp");
}

void modelTerms(double x, double y, unsigned width, unsigned height, double *t) {
    // Positions are taken relative to the frame centre and divided by the frame size, so u and v
    // run from -0.5 at the left or top edge to just under 0.5; e.g. x = 0 on a 1280-wide frame
    // gives u = -0.5 and x = 640 gives 0. Fit and evaluation both use this, so they agree.
    const double u = (x - 0.5 * width) / width, v = (y - 0.5 * height) / height;
    t[0] = 1, t[1] = u, t[2] = v, t[3] = u * u, t[4] = u * v, t[5] = v * v;
}

bool readBrightnessFile(const fs::path &path, BrightnessFile &file) {
    std::ifstream in(path, std::ios::binary);
    // A file shorter than the struct fails the read; trailing bytes beyond it are not checked.
    if (!in.read(reinterpret_cast<char *>(&file), sizeof file)) return false;
    if (file.magic != kBrightnessMagic || file.version != kBrightnessVersion || file.width == 0 ||
        file.height == 0)
        return false;
    // A non-finite coefficient would turn every loaded gain into NaN, so such a file counts as
    // missing.
    return std::all_of(std::begin(file.coefficients), std::end(file.coefficients),
                       [](double c) { return std::isfinite(c); });
}

/// Written beside its final name and renamed, so a reader never sees half a file.
bool writeAtomically(const fs::path &path, const void *data, size_t size) {
    std::error_code ec;
    // A failure to create the folder is ignored here; opening the temporary file below then fails
    // and reports it.
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(static_cast<const char *>(data), std::streamsize(size))) return false;
        // Closing inside the block and then testing the stream catches a failed flush before
        // anything is renamed.
        out.close();
        if (!out) return false;
    }
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

}  // namespace

void CKtR8ProcessHD::GetPreDefinedPath(char *buffer, int kind) {
    if (buffer == nullptr) return;
    // Emptied first, so every early return or caught exception below leaves an empty string rather
    // than stale text.
    buffer[0] = '\0';
    r8process::guardedVoid("GetPreDefinedPath", [&] {
        fs::path folder = toolsFolder();
        // Kind 0 asks for Tools/Debug, created on demand; any other kind gives the Tools folder
        // itself. A failed creation is only logged and the path is still returned.
        if (kind == 0) {
            folder /= "Debug";
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) {
                LOG(KtR8Process, Warning) << "cannot create " << folder.string() << ": " << ec.message();
            }
        }
        std::string text = folder.lexically_normal().string();
        // The result always ends in a slash, ready for a file name to be appended.
        if (text.empty() || text.back() != '/') text += '/';
        // The text needs room for its terminating zero, hence the >= test.
        if (text.size() >= kPathBuffer) {
            LOG(KtR8Process, Warning)
                << "GetPreDefinedPath: the folder does not fit " << kPathBuffer << " bytes";
            return;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    });
}

double CKtR8ProcessHD::GetGainForBrightnessAdjust(const TBRIGHTNESS_INFO *records, unsigned width,
                                                  unsigned height) {
    // The gain that brings the markers' mean brightness to the middle of the grey range.
    if (records == nullptr) return 1.0;
    double sum = 0;
    int count = 0;
    // A record counts only with a positive brightness and a position inside the frame; the casts
    // to unsigned make negative coordinates fail the bounds test.
    for (int i = 0; i < kBrightnessRecords; ++i)
        if (records[i].Brightness > 0 && unsigned(records[i].X) < width && unsigned(records[i].Y) < height)
            sum += records[i].Brightness, ++count;
    // With no usable record the gain is 1, leaving images unchanged.
    if (count == 0) return 1.0;
    // Example: a mean of 64 gives gain 2, while a mean of 16 would give 8 and is limited to 4.
    return std::clamp(kTargetBrightness / (sum / count), 0.25, 4.0);
}

void CKtR8ProcessHD::AdjustGain(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                const TBRIGHTNESS_INFO *, double gain) {
    // !(gain > 0) also rejects NaN, so no pixel is touched for a meaningless gain.
    if (image == nullptr || !(gain > 0) || !std::isfinite(gain)) return;
    const size_t n = size_t(width) * height * depth;
    for (size_t i = 0; i < n; ++i)
        image[i] = uint8_t(std::clamp(std::lround(image[i] * gain), 0L, 255L));
}

int CKtR8ProcessHD::CreateBrightnessData(unsigned width, unsigned height, const TBRIGHTNESS_INFO *records,
                                         double gain, ECAM_POS sensor, ECAM_HAND_TYPE hand) {
    return r8process::guarded("CreateBrightnessData", 0, [&] {
        if (records == nullptr || width == 0 || height == 0) return 0;
        // Each usable marker adds one row to A (the model terms at its position) and one value to
        // b.
        cv::Mat A(0, kModelTerms, CV_64F), b(0, 1, CV_64F);
        for (int i = 0; i < kBrightnessRecords; ++i) {
            const TBRIGHTNESS_INFO &r = records[i];
            // A marker whose circle held no pixel has no mean; it tells nothing about the field.
            if (!(r.Brightness > 0) || unsigned(r.X) >= width || unsigned(r.Y) >= height) continue;
            double t[kModelTerms];
            modelTerms(r.X, r.Y, width, height, t);
            A.push_back(cv::Mat(1, kModelTerms, CV_64F, t).clone());
            // The target is q = 1/sqrt(brightness), so the fitted quadratic predicts brightness as
            // 1/q²; e.g. brightness 100 gives q = 0.1.
            b.push_back(1.0 / std::sqrt(r.Brightness));
        }
        // With fewer rows than unknowns the quadratic is underdetermined.
        if (A.rows < kModelTerms) {
            LOG(KtR8Process, Warning)
                << "CreateBrightnessData: " << A.rows << " usable markers, " << kModelTerms << " needed";
            return 0;
        }
        cv::Mat c;
        // SVD gives the least-squares fit when there are more markers than terms.
        if (!cv::solve(A, b, c, cv::DECOMP_SVD)) return 0;
        BrightnessFile file;
        file.width = width, file.height = height, file.gain = gain;
        for (int i = 0; i < kModelTerms; ++i)
            file.coefficients[i] = c.at<double>(i);
        // Reports 1 only once the data have been written and renamed into place.
        return writeAtomically(brightnessPath(sensor, hand), &file, sizeof file) ? 1 : 0;
    });
}

int CKtR8ProcessHD::IsBrightnessDataFileExist(ECAM_POS sensor, ECAM_HAND_TYPE hand) {
    return r8process::guarded("IsBrightnessDataFileExist", 0, [&] {
        BrightnessFile file;
        // A present but corrupt or mismatched file also reports 0, exactly as LoadBrightnessData
        // would reject it.
        return readBrightnessFile(brightnessPath(sensor, hand), file) ? 1 : 0;
    });
}

int CKtR8ProcessHD::LoadBrightnessData(double **buffer, unsigned size, ECAM_POS sensor, ECAM_HAND_TYPE hand) {
    return r8process::guarded("LoadBrightnessData", 0, [&] {
        BrightnessFile file;
        if (buffer == nullptr || !readBrightnessFile(brightnessPath(sensor, hand), file)) return 0;
        // The caller's count must equal the stored frame's pixel count.
        if (size_t(size) != size_t(file.width) * file.height) {
            LOG(KtR8Process, Warning) << "LoadBrightnessData: " << size << " values asked, the data have "
                                      << size_t(file.width) * file.height;
            return 0;
        }
        // Gains relative to the frame's centre: the centre keeps its level, the rest is lifted to it.
        auto level = [&](double x, double y) {
            double t[kModelTerms], q = 0;
            modelTerms(x, y, file.width, file.height, t);
            for (int i = 0; i < kModelTerms; ++i)
                q += t[i] * file.coefficients[i];
            return q;
        };
        const double centre = level(0.5 * file.width, 0.5 * file.height);
        if (!(centre > 0)) return 0;
        // When *buffer is null, an array of size doubles is allocated with new[] and handed back
        // through *buffer for the caller to free; otherwise the caller's array must hold size
        // values.
        double *data = *buffer != nullptr ? *buffer : new double[size];
        for (unsigned y = 0; y < file.height; ++y)
            for (unsigned x = 0; x < file.width; ++x) {
                const double q = level(x, y) / centre;  // brightness ratio is 1 / q²
                // A pixel's brightness relative to the centre is (q_c/q)², so the gain lifting it
                // to the centre's level is (q/q_c)²; e.g. q 10% above the centre's gives 1.21.
                // Non-positive q gets gain 1, and gains are capped at 8.
                data[size_t(y) * file.width + x] = q > 0 ? std::clamp(q * q, 0.0, 8.0) : 1.0;
            }
        *buffer = data;
        return 1;
    });
}

int CKtR8ProcessHD::LoadBackgroundImage(uint8_t *buffer, unsigned size, ECAM_POS sensor, ECAM_HAND_TYPE) {
    return r8process::guarded("LoadBackgroundImage", 0, [&] {
        if (buffer == nullptr) return 0;
        const fs::path path = backgroundPath(sensor);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            LOG(KtR8Process, Info) << "no background picture " << path.string();
            return 0;
        }
        // Loaded as 8-bit grey whatever the file's own format.
        const cv::Mat picture = cv::imread(path.string(), cv::IMREAD_GRAYSCALE);
        if (picture.empty()) {
            LOG(KtR8Process, Info) << "no background picture " << path.string();
            return 0;
        }
        // Only the pixel count is compared with size, not the width and height.
        if (size_t(picture.total()) != size_t(size) || !picture.isContinuous()) {
            LOG(KtR8Process, Warning) << "background picture " << path.string() << " holds "
                                      << picture.total() << " pixels, " << size << " asked";
            return 0;
        }
        std::memcpy(buffer, picture.data, size);
        return 1;
    });
}

int CKtR8ProcessHD::SaveImage(const char *path, const uint8_t *data, unsigned width, unsigned height,
                              unsigned channels) {
    return r8process::guarded("SaveImage", 0, [&] {
        if (path == nullptr || path[0] == '\0' || data == nullptr || width == 0 || height == 0 ||
            (channels != 1 && channels != 3))
            return 0;
        // Wraps the caller's pixels without copying, assuming rows are packed; the const_cast only
        // satisfies the Mat constructor, since imencode reads the pixels and does not write them.
        const cv::Mat image(int(height), int(width), channels == 3 ? CV_8UC3 : CV_8UC1,
                            const_cast<uint8_t *>(data));
        std::vector<uint8_t> bytes;
        // Always encoded as TIFF, whatever extension the path carries.
        if (!cv::imencode(".tif", image, bytes)) return 0;
        return writeAtomically(path, bytes.data(), bytes.size()) ? 1 : 0;
    });
}
