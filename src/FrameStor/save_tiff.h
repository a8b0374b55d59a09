// CSaveTIFF: one TIFF file per frame: 8-bit grey, 16-bit grey or BGR8, encoded by OpenCV.
#pragma once

#include "save.h"

class CSaveTIFF : public ISave {
public:
    using ISave::ISave;
    int Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) override;
    const char *Extension() const override { return ".tif"; }
};
