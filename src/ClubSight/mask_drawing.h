// Blacking out a filled disc of a mask, safe for any centre and radius.
#pragma once

#include <opencv2/core.hpp>

namespace clubsight {

/// Sets the pixels of the filled disc (8-connected outline, as OpenCV draws it) with centre (x, y) and
/// radius r to 0. A negative or not-finite radius or centre draws nothing; discs that cover the whole
/// mask or reach far beyond it are filled without OpenCV's integer drawing, which overflows there.
void blackOutDisc(cv::Mat &mask, double x, double y, double r);

}  // namespace clubsight
