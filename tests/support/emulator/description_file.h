// The camera's GenICam description file: XML text for the emulator's register map, and its zipped form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gev_emulator/emulator.h"

namespace gevemu {

/// Name of the description file inside the zip archive and in the URLs.
std::string descriptionFileName(const Options &options);
/// GenICam schema 1.1 description of every feature the emulator implements.
std::string buildDescriptionXml(const Options &options);
/// A zip archive holding `xml` under `entryName`; empty on failure.
std::vector<uint8_t> zipDescription(const std::string &xml, const std::string &entryName);

}  // namespace gevemu
