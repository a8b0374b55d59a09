// Run-based labelling: runs of white pixels are joined with the runs they touch in the row above through a
// union-find, and only each region's box and area are kept, so no label image is ever written.
#include "picto/labeling.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

struct Run {
    int start;   // first column
    int end;     // last column
    int label;
};

struct Region {
    int left, top, right, bottom;
    int64_t area;
    int first;   // index of the region's first run: raster order of its first pixel
};

struct Scratch {
    std::vector<Run> runs;
    std::vector<int> parent, rowStart, regionOf;
    std::vector<Region> regions;
};

int findRoot(std::vector<int> &parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void unite(std::vector<int> &parent, int a, int b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a == b) return;
    // The older run stays root, so a root is always its region's first run.
    if (a < b)
        parent[b] = a;
    else
        parent[a] = b;
}

// Appends the runs of non-zero bytes of one row; zero stretches are skipped eight bytes at a time.
void rowRuns(const uint8_t *row, int width, int label0, std::vector<Run> &runs) {
    int x = 0;
    int label = label0;
    while (x < width) {
        while (x + 8 <= width) {
            uint64_t word;
            std::memcpy(&word, row + x, 8);
            if (word != 0) break;
            x += 8;
        }
        while (x < width && row[x] == 0) ++x;
        if (x >= width) break;
        const int start = x;
        while (x < width && row[x] != 0) ++x;
        runs.push_back({start, x - 1, label++});
    }
}

}  // namespace

int Labeling::SetFilter(int kind, int value) {
    if (kind < 0 || kind >= kFilterKinds || value < 0) return 0;
    m_filter[kind] = value;
    return 1;
}

std::vector<cv::Rect> Labeling::DoLabeling(const cv::Mat &binary) const {
    std::vector<cv::Rect> out;
    if (binary.empty() || binary.type() != CV_8UC1) return out;
    const int width = binary.cols, height = binary.rows;
    // Touching through a corner: a run reaches one column further each side.
    const int reach = m_filter[0] == 4 ? 0 : 1;

    // Scratch kept per thread, so that labelling frame after frame allocates nothing once warm.
    thread_local Scratch scratch;
    std::vector<Run> &runs = scratch.runs;   // every run of the image, in raster order
    std::vector<int> &parent = scratch.parent;
    std::vector<int> &rowStart = scratch.rowStart;
    std::vector<int> &regionOf = scratch.regionOf;
    std::vector<Region> &regions = scratch.regions;
    runs.clear();
    parent.clear();
    regions.clear();
    rowStart.assign(static_cast<size_t>(height) + 1, 0);
    for (int y = 0; y < height; ++y) {
        rowStart[y] = static_cast<int>(runs.size());
        rowRuns(binary.ptr<uint8_t>(y), width, static_cast<int>(runs.size()), runs);
        const int curBegin = rowStart[y], curEnd = static_cast<int>(runs.size());
        for (int i = curBegin; i < curEnd; ++i) parent.push_back(i);
        if (y == 0) continue;
        // Both rows' runs are sorted by column: walk them together.
        int p = rowStart[y - 1];
        const int prevEnd = curBegin;
        for (int i = curBegin; i < curEnd; ++i) {
            const Run &cur = runs[i];
            while (p < prevEnd && runs[p].end + reach < cur.start) ++p;
            for (int q = p; q < prevEnd && runs[q].start <= cur.end + reach; ++q) unite(parent, i, q);
        }
    }
    rowStart[height] = static_cast<int>(runs.size());

    regionOf.assign(runs.size(), -1);
    for (int y = 0; y < height; ++y) {
        for (int i = rowStart[y]; i < rowStart[y + 1]; ++i) {
            const int root = findRoot(parent, i);
            int &r = regionOf[root];
            if (r < 0) {
                r = static_cast<int>(regions.size());
                regions.push_back({runs[i].start, y, runs[i].end, y, 0, root});
            }
            Region &g = regions[r];
            g.left = std::min(g.left, runs[i].start);
            g.right = std::max(g.right, runs[i].end);
            g.bottom = y;
            g.area += runs[i].end - runs[i].start + 1;
        }
    }

    for (const Region &g : regions) {
        const int w = g.right - g.left + 1, h = g.bottom - g.top + 1;
        if (m_filter[1] && g.area < m_filter[1]) continue;
        if (m_filter[2] && w > m_filter[2]) continue;
        if (m_filter[3] && h > m_filter[3]) continue;
        if (m_filter[4] && w < m_filter[4]) continue;
        if (m_filter[5] && h < m_filter[5]) continue;
        if (m_filter[6] && g.area > m_filter[6]) continue;
        if (m_filter[7] && int64_t(std::max(w, h)) * 100 > int64_t(std::min(w, h)) * m_filter[7]) continue;
        if (m_filter[8] && (g.left == 0 || g.top == 0 || g.right == width - 1 || g.bottom == height - 1)) continue;
        out.emplace_back(g.left, g.top, w, h);
    }
    // Regions were opened in the order their first run was met, which is raster order already.
    return out;
}
