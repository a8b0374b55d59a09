// CSaveRaw: one headerless file per frame, its samples as the camera sent them (packed formats unpacked).
#pragma once

#include "save.h"

class CSaveRaw : public ISave {
public:
    using ISave::ISave;
    int Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) override;
    const char *Extension() const override { return ".raw"; }
};
