// One AVI file of palettised frames made from a list of bitmap files.
#pragma once

#include <string>
#include <vector>

#include "shared/avi_writer.h"

/// Loads a BMP file as an 8-bit bitmap with its header and a 256-entry
/// palette. An 8-bit file keeps its pixels and colour table; a file of more
/// bits a pixel is mapped onto a fixed colour cube, which is also the
/// palette. 1 on success, 0 when the file cannot be read as an uncompressed
/// BMP (the outputs are then left as they were).
int LoadBitmapAndPalette(const std::string &path, AviDibSection &bitmap, AviPalette &palette);

/// Writes one AVI file of 100 ms frames, one a bitmap file in list order,
/// beside the first file: its path up to its last dot followed by ".avi".
/// A file that cannot be loaded adds no frame. 1 when at least one frame was
/// written; 0 for an empty list, when the file cannot be created, or when no
/// frame could be written (the file is then removed).
int MakeAviFromBitmaps(const std::vector<std::string> &paths);

/// The AVI path for a list whose first file is firstPath.
std::string AviPathForBitmaps(const std::string &firstPath);
