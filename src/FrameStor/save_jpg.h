// CSaveJPG: one JPEG file per frame, grey or BGR8, encoded by OpenCV.
#pragma once

#include "save.h"

class CSaveJPG : public ISave {
public:
    using ISave::ISave;
    int Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) override;
    const char *Extension() const override { return ".jpg"; }
};
