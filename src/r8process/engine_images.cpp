// Pixel operations of the engine: brightness and background correction, equalisation, blending, the
// club-reflection test and the correction plot.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine_common.h"
#include "r8process/kt_r8_process_hd.h"

namespace {

// Grey level at or above which IsClubReflection counts a pixel as saturated.
constexpr uint8_t kSaturated = 250;

// Depth is bytes per pixel: 1, 3 or 4 map to 8-bit Mats with that many channels; any other depth
// gives -1, and viewOf then returns an empty Mat.
int cvTypeOf(unsigned depth) {
    switch (depth) {
    case 1:
        return CV_8UC1;
    case 3:
        return CV_8UC3;
    case 4:
        return CV_8UC4;
    default:
        return -1;
    }
}

/// An OpenCV header over a KtImage's pixels; empty for images without pixels or of another depth.
cv::Mat viewOf(const KtImage &image) {
    const int type = cvTypeOf(image.GetDepth());
    if (image.GetImage() == nullptr || type < 0 || image.GetWidth() == 0 || image.GetHeight() == 0) return {};
    // The Mat shares the pixels, so writing through it changes the KtImage; its rows are assumed
    // packed, width times depth bytes apart.
    return cv::Mat(int(image.GetHeight()), int(image.GetWidth()), type, image.GetImage());
}

}  // namespace

void CKtR8ProcessHD::AdjustBrightness(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                      unsigned x, unsigned y, const double *data) {
    // data is a whole-frame gain map with kFrameWidth values per row, as LoadBrightnessData builds
    // it; image is a window of that frame whose top-left corner is at (x, y).
    if (image == nullptr || data == nullptr || depth == 0 || x >= kFrameWidth || y >= kFrameHeight) return;
    // Only the part of the window that lies on the frame has gains.
    const unsigned w = std::min(width, kFrameWidth - x), h = std::min(height, kFrameHeight - y);
    for (unsigned j = 0; j < h; ++j) {
        // Rows step by the full window width even when w is clipped, so pixels past the frame edge
        // keep their values.
        uint8_t *row = image + size_t(j) * width * depth;
        const double *gains = data + size_t(y + j) * kFrameWidth + x;
        for (unsigned i = 0; i < w; ++i)
            for (unsigned c = 0; c < depth; ++c) {
                uint8_t &p = row[size_t(i) * depth + c];
                // Adding 0.5 and truncating rounds to nearest, capped at 255; e.g. 100 at gain
                // 1.21 gives 121.5, stored as 121.
                p = uint8_t(std::min(255.0, p * gains[i] + 0.5));
            }
    }
}

// Single-channel only: the window of a full-frame background at (x, y) is subtracted from image
// into out, which may be image itself.
void CKtR8ProcessHD::BackgroundSubtraction(uint8_t *image, const uint8_t *background, uint8_t *out,
                                           unsigned x, unsigned y, unsigned width, unsigned height) {
    if (image == nullptr || out == nullptr) return;
    const size_t bytes = size_t(width) * height;
    // With no background, or a window starting off the frame, out receives an unchanged copy.
    if (background == nullptr || x >= kFrameWidth || y >= kFrameHeight) {
        if (out != image) std::memmove(out, image, bytes);
        return;
    }
    const unsigned w = std::min(width, kFrameWidth - x), h = std::min(height, kFrameHeight - y);
    if (out != image) std::memmove(out, image, bytes);
    for (unsigned j = 0; j < h; ++j) {
        uint8_t *row = out + size_t(j) * width;
        const uint8_t *bg = background + size_t(y + j) * kFrameWidth + x;
        for (unsigned i = 0; i < w; ++i)
            row[i] = row[i] > bg[i] ? uint8_t(row[i] - bg[i]) : 0;
    }
}

void CKtR8ProcessHD::AdaptiveHistogramEqualization(KtImage &image, double clipLimit, double gamma) {
    r8process::guardedVoid("AdaptiveHistogramEqualization", [&] {
        cv::Mat view = viewOf(image);
        if (view.empty() || !(clipLimit > 0)) return;
        // CLAHE works on an 8 by 8 grid of tiles; a non-positive clip limit has already returned
        // above, leaving the image untouched.
        auto clahe = cv::createCLAHE(clipLimit, {8, 8});
        cv::Mat grey;
        if (view.channels() == 1) {
            clahe->apply(view, grey);
        } else {
            // Equalise the luma only, so colours keep their hue.
            cv::Mat ycc, bgr;
            // A BGRA image drops its alpha for the conversion and gets an opaque one back at the
            // end.
            if (view.channels() == 4)
                cv::cvtColor(view, bgr, cv::COLOR_BGRA2BGR);
            else
                bgr = view.clone();
            cv::cvtColor(bgr, ycc, cv::COLOR_BGR2YCrCb);
            std::vector<cv::Mat> planes;
            cv::split(ycc, planes);
            clahe->apply(planes[0], planes[0]);
            grey = planes[0];
            cv::merge(planes, ycc);
            cv::cvtColor(ycc, bgr, cv::COLOR_YCrCb2BGR);
            if (view.channels() == 4) cv::cvtColor(bgr, bgr, cv::COLOR_BGR2BGRA);
            bgr.copyTo(view);
            // Released so the grey copy below does not overwrite the restored colour image with
            // the luma plane.
            grey.release();
        }
        // For grey images CLAHE wrote into a separate Mat, which is copied back into the image's
        // pixels here.
        if (!grey.empty()) grey.copyTo(view);
        // Gamma is applied to every channel through a lookup table; a non-positive or unit gamma
        // skips the step, and gamma 2 brightens midtones, e.g. 64 becomes about 128.
        if (gamma > 0 && std::abs(gamma - 1.0) > 1e-9) {
            cv::Mat lut(1, 256, CV_8U);
            for (int v = 0; v < 256; ++v)
                lut.at<uint8_t>(v) = cv::saturate_cast<uint8_t>(255.0 * std::pow(v / 255.0, 1.0 / gamma));
            cv::LUT(view, lut, view);
        }
    });
}

void CKtR8ProcessHD::AutoAdjustPoisson(const KtImage &source, KtImage &destination) {
    r8process::guardedVoid("AutoAdjustPoisson", [&] {
        const cv::Mat src = viewOf(source);
        cv::Mat dst = viewOf(destination);
        // Both images must match in size and type; Poisson seamless cloning then blends source's
        // detail into destination over almost the whole frame.
        if (src.empty() || dst.empty() || src.size() != dst.size() || src.type() != dst.type()) return;
        // Smaller images leave too little room inside the mask's 2-pixel margin.
        if (src.cols < 8 || src.rows < 8) return;
        // Seamless cloning needs colour pictures and a mask that keeps off the border.
        auto toBgr = [](const cv::Mat &m) {
            cv::Mat bgr;
            if (m.channels() == 1)
                cv::cvtColor(m, bgr, cv::COLOR_GRAY2BGR);
            else if (m.channels() == 4)
                cv::cvtColor(m, bgr, cv::COLOR_BGRA2BGR);
            else
                bgr = m.clone();
            return bgr;
        };
        const cv::Mat s = toBgr(src), d = toBgr(dst);
        cv::Mat mask = cv::Mat::zeros(s.size(), CV_8UC1);
        // The mask keeps a 2-pixel margin; centring it on the image centre places the clone
        // exactly over the destination.
        mask(cv::Rect(2, 2, s.cols - 4, s.rows - 4)).setTo(255);
        cv::Mat blended;
        cv::seamlessClone(s, d, mask, cv::Point(s.cols / 2, s.rows / 2), blended, cv::NORMAL_CLONE);
        // The BGR result is converted back to the destination's channel count before it is copied
        // into its pixels.
        if (dst.channels() == 1)
            cv::cvtColor(blended, blended, cv::COLOR_BGR2GRAY);
        else if (dst.channels() == 4)
            cv::cvtColor(blended, blended, cv::COLOR_BGR2BGRA);
        blended.copyTo(dst);
    });
}

int CKtR8ProcessHD::IsClubReflection(KtImage *image, const TBALL_BASIC_INFO &ball, double ratio) {
    return r8process::guarded("IsClubReflection", 0, [&] {
        if (image == nullptr || ball.fRadius <= 0) return 0;
        cv::Mat view = viewOf(*image);
        if (view.empty()) return 0;
        // The conversion allocates a new Mat, so the caller's colour pixels are left unchanged.
        if (view.channels() != 1)
            cv::cvtColor(view, view, view.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        // A lit ball is shaded and stays below saturation; a glint on the club is a saturated spot. The
        // disc is a reflection when more than `ratio` of it is saturated.
        const double r = ball.fRadius, cx = ball.fCenterX, cy = ball.fCenterY;
        // The scan box is the disc's bounding square clipped to the image, reaching one pixel
        // further on the high side to cover truncation.
        const int x0 = std::max(0, int(cx - r)), x1 = std::min(view.cols - 1, int(cx + r) + 1);
        const int y0 = std::max(0, int(cy - r)), y1 = std::min(view.rows - 1, int(cy + r) + 1);
        long inside = 0, saturated = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (std::hypot(x - cx, y - cy) <= r) {
                    ++inside;
                    saturated += view.at<uint8_t>(y, x) >= kSaturated;
                }
        // Example: ratio 0.3 with 100 pixels inside needs 31 saturated pixels; a disc lying wholly
        // off the image reports 0.
        return inside > 0 && double(saturated) > ratio * double(inside) ? 1 : 0;
    });
}

KtImage *CKtR8ProcessHD::PrintDebugCorrectionShotData(TBallList *lists, int count, TBallList &corrected,
                                                      const char *path, int sensorPos) {
    // The caller owns the returned image; the unique_ptr frees it if drawing throws.
    return r8process::guarded<KtImage *>("PrintDebugCorrectionShotData", nullptr, [&]() -> KtImage * {
        if (lists == nullptr || count <= 0) return nullptr;
        // A plot of the shot window: every found ball grey, the corrected track red, the ready ball green.
        constexpr int kWidth = 416, kHeight = 300;
        auto plot = std::make_unique<KtImage>();
        if (!plot->CreateImage(kWidth, kHeight, 3)) return nullptr;
        // The canvas shares the plot's pixels, so drawing on it fills the returned image; this
        // assumes CreateImage gives packed 3-byte pixels.
        cv::Mat canvas(kHeight, kWidth, CV_8UC3, plot->GetImage());
        canvas.setTo(cv::Scalar::all(0));
        auto at = [](const TBALL_BASIC_INFO &b) {
            return cv::Point(int(std::lround(b.fCenterX)), int(std::lround(b.fCenterY)));
        };
        // Only lists 1 to count-1 are plotted; lists[0] is not drawn.
        for (int i = 1; i < count; ++i)
            for (const auto &b : lists[i])
                if (b.fRadius > 0) cv::circle(canvas, at(b), int(std::lround(b.fRadius)), {128, 128, 128}, 1);
        // corrected[0] appears only as the green marker below; the rest become red circles
        // numbered in yellow with their index.
        for (size_t i = 1; i < corrected.size(); ++i)
            if (corrected[i].fRadius > 0) {
                cv::circle(canvas, at(corrected[i]), int(std::lround(corrected[i].fRadius)), {0, 0, 255}, 1);
                cv::putText(canvas, std::to_string(i), at(corrected[i]), cv::FONT_HERSHEY_PLAIN, 0.8,
                            {0, 255, 255});
            }
        if (!corrected.empty() && corrected[0].fRadius > 0)
            cv::drawMarker(canvas, at(corrected[0]), {0, 255, 0});
        cv::putText(canvas, sensorPos == CAM_POS_SECONDARY ? "SECONDARY" : "PRIMARY", {4, 14},
                    cv::FONT_HERSHEY_PLAIN, 1.0, {255, 255, 255});
        // A failed write is only logged, and the plot is still returned.
        if (path != nullptr && path[0] != '\0' && !cv::imwrite(path, canvas)) {
            LOG(KtR8Process, Warning) << "cannot write the correction plot " << path;
        }
        return plot.release();
    });
}
