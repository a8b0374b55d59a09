// Swing frames as club-tracker input records.
#include "lmscene/swing_images.h"

namespace lmscene {

// Every swing frame of a sensor is rendered into frames_ before the records are built. Each
// record's data borrows that frame's pixel buffer, so the records are usable only while frames_
// holds those images.
SwingImages::SwingImages(const Scene &scene) {
    for (int s = 0; s < 2; ++s) {
        const ReadyBall ball = scene.readyBall(s);
        for (int i = 0; i < scene.swingImagesPerSensor(); ++i)
            frames_[s].push_back(scene.swingFrame(s, i));
        for (const Frame &f : frames_[s]) {
            ClubImage r;
            r.width = uint32_t(f.image.cols);
            r.height = uint32_t(f.image.rows);
            r.bytesPerChannel = 1;
            r.channels = 1;
            r.data = f.image.data;
            r.originX = f.truth.window.x;
            r.originY = f.truth.window.y;
            r.afterImpact = f.truth.afterImpact ? 1 : 0;
            r.timeStamp = int64_t(f.truth.timeStampUs);
            // The resting ball is converted into window coordinates, for example x = 620 in a
            // window at x = 512 gives 108. It is filled in only when the ready ball has a positive
            // radius, and the fields otherwise keep ClubImage's defaults.
            if (ball.radius > 0) {
                r.ballX = float(ball.x - f.truth.window.x);
                r.ballY = float(ball.y - f.truth.window.y);
                r.ballRadius = float(ball.radius);
            }
            records_[s].push_back(r);
        }
    }
}

// Any sensor other than 1 maps to the primary. The returned pointers point into records_ and stay
// valid only while records_ is left unchanged.
std::vector<ClubImage *> SwingImages::images(int sensor) {
    std::vector<ClubImage *> out;
    for (ClubImage &r : records_[sensor == 1 ? 1 : 0])
        out.push_back(&r);
    return out;
}

}  // namespace lmscene
