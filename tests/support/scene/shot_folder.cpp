// The shot folder: images by the image-file unit's names, truth and calibration records.
#include "lmscene/shot_folder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "lmscene/calibration_records.h"
#include "lmscene/truth_json.h"

namespace lmscene {

namespace {

// Codes carried in shared::Error: CannotCreate for the folder itself, WriteFailed for any file.
enum class Code { CannotCreate = 1, WriteFailed };

const char *const kPrimarySecondary[2] = {"PRIMARY", "SECONDARY"};

// cv::imwrite signals failure either by throwing or by returning false, and both become
// WriteFailed with the path. OpenCV picks the format from the file extension.
shared::Status writeImage(const std::filesystem::path &path, const cv::Mat &image) {
    bool ok = false;
    try {
        ok = cv::imwrite(path.string(), image);
    } catch (const cv::Exception &e) {
        return shared::Error(Code::WriteFailed, "cannot write " + path.string() + ": " + e.what());
    }
    if (!ok) return shared::Error(Code::WriteFailed, "cannot write " + path.string());
    return {};
}

// snprintf truncates names longer than the buffer. ("MultiBall_%s_%02d.bmp", "SECONDARY", 3) gives
// "MultiBall_SECONDARY_03.bmp".
std::string indexedName(const char *pattern, const char *sensor, int index) {
    char name[96];
    std::snprintf(name, sizeof name, pattern, sensor, index);
    return name;
}

}  // namespace

// Files are written in a fixed order: ready frames, shot frames, multi-ball and club-head pairs,
// swing frames, truth.json, then the calibration records. The first failure returns at once and
// leaves the files already written on disk, so truth.json appears only after every image has been
// written.
shared::Status writeShotFolder(const Scene &scene, const std::filesystem::path &dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        return shared::Error(Code::CannotCreate, "cannot create " + dir.string() + ": " + ec.message());

    // Holds file names and truths in write order; truthJson lists the frames in this same order.
    std::vector<WrittenFrame> written;
    auto put = [&](const std::string &name, const Frame &f) -> shared::Status {
        if (auto st = writeImage(dir / name, f.image); !st) return st;
        written.push_back({name, f.truth});
        return {};
    };

    const char *const readyNames[2] = {"Ready_MASTER_0.tif", "Ready_SLAVE_0.tif"};
    for (int s = 0; s < 2; ++s)
        if (auto st = put(readyNames[s], scene.readyFrame(s)); !st) return st;
    // Shot images are capped at 12 per sensor.
    const int shots = std::min(12, scene.shotImagesPerSensor());
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < shots; ++i)
            if (auto st = put(indexedName("AdjustBrightness_Shot_%s_%02d.bmp", kPrimarySecondary[s], i),
                              scene.shotFrame(s, i));
                !st)
                return st;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < scene.spec().capture.multiBallImages; ++i) {
            if (auto st = put(indexedName("MultiBall_%s_%02d.bmp", kPrimarySecondary[s], i), scene.multiBallFrame(s, i));
                !st)
                return st;
            if (auto st = put(indexedName("ClubHead_%s_%02d.bmp", kPrimarySecondary[s], i), scene.clubHeadFrame(s, i));
                !st)
                return st;
        }

    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < scene.swingImagesPerSensor(); ++i)
            if (auto st = put(indexedName("Swing_%s_%02d.bmp", kPrimarySecondary[s], i), scene.swingFrame(s, i)); !st)
                return st;

    const std::string json = truthJson(scene, written);
    // Binary and trunc make the file hold exactly the generated bytes, and the stream's state
    // after the write reports any failure.
    std::ofstream truth(dir / "truth.json", std::ios::binary | std::ios::trunc);
    truth.write(json.data(), std::streamsize(json.size()));
    if (!truth) return shared::Error(Code::WriteFailed, "cannot write " + (dir / "truth.json").string());

    return writeCalRecordFiles(dir, makeCalRecord(scene.spec().rig, calRunDataFor(scene)));
}

}  // namespace lmscene
