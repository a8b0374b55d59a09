// CSaveBmp: one 24-bit BMP file per frame, and the BGR8 conversion that the AVI saver shares.
#pragma once

#include <cstdint>
#include <vector>

#include "save.h"

class CSaveBmp : public ISave {
public:
    CSaveBmp(std::string folder, unsigned width, unsigned height, int pixelFormat);
    ~CSaveBmp() override;

    int Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) override;
    const char *Extension() const override { return ".bmp"; }

protected:
    /// Converts the frame into m_converted (width x height x 3, rows top
    /// first); reports an unsupported format and frees the buffers.
    bool convert(const void *buffer);

    std::vector<uint8_t> m_headerBlock;  // information header and colour table
    std::vector<uint8_t> m_converted;
    std::vector<uint16_t> m_unpack;
    std::vector<uint8_t> m_padded;  // rows padded to four bytes, when the width needs it
};
