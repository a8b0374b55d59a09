// Blob labelling: bounding rectangles of the connected white regions of a binary image, filtered by size.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "shared/export.h"

/// Labels connected regions of non-zero pixels and returns the bounding
/// rectangles of those that pass every filter set with SetFilter. A plain
/// object of nine filter values (36 bytes); one caller at a time.
///
/// Filter kinds (value 0 switches a limit off, except for kind 0):
///   0  connectivity: 4 joins pixels through their edges only; any other
///      value (the default 0 included) also through their corners (8)
///   1  minimum area: at least value pixels
///   2  maximum width: bounding box at most value pixels wide
///   3  maximum height: at most value pixels high
///   4  minimum width: at least value pixels wide
///   5  minimum height: at least value pixels high
///   6  maximum area: at most value pixels
///   7  maximum elongation: longer box side at most value / 100 times the
///      shorter (150: 1.5 times)
///   8  border: a non-zero value drops regions that touch the image border
class QS_EXPORT Labeling {
public:
    static constexpr int kFilterKinds = 9;

    /// Sets one filter. Returns 1, or 0 (nothing changed) for a kind outside
    /// 0 to 8 or a negative value.
    int SetFilter(int kind, int value);
    /// The rectangles (x, y, width, height) of the passing regions, in the
    /// order of each region's first pixel (rows top to bottom, then columns).
    /// binary is 8-bit single-channel; any other input gives no regions.
    std::vector<cv::Rect> DoLabeling(const cv::Mat &binary) const;

private:
    int m_filter[kFilterKinds] = {};
};

static_assert(sizeof(Labeling) == 36);
