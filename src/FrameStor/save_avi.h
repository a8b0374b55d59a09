// CSaveAvi: the frames of one save as one uncompressed AVI file, named after the first frame.
#pragma once

#include <string>

#include "save_bmp.h"
#include "shared/avi_writer.h"

class CSaveAvi : public CSaveBmp {
public:
    /// fps > 0; the frame period is 1000 / fps whole milliseconds, at least 1.
    CSaveAvi(std::string folder, unsigned width, unsigned height, int pixelFormat, int fps);
    ~CSaveAvi() override;

    int Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) override;
    const char *Extension() const override { return ".avi"; }
    /// Closes the file: 1 when it was completed (or none was made).
    int Finish() override;
    /// The file this save created (empty before the first frame).
    const std::string &CreatedPath() const { return m_strPath; }
    int FramePeriodMs() const { return m_nFramePeriodMs; }

private:
    AviWriter *m_pAviWriter = nullptr;
    int m_nFramePeriodMs;
    AviBitmap m_bitmap;
    std::string m_strPath;
};
