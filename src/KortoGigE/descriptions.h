// The built-in GenApi descriptions of the system port and the interface port, and their local URLs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gige {

/// "System.xml": the settings registers of the system port.
std::string_view systemDescription();
/// "Interface.xml": the MTU and stream-option registers of an interface port.
std::string_view interfaceDescription();
/// "local://<file>;0000;<bytes in decimal>", the document at port address 0.
std::string localUrl(const char *fileName, size_t documentBytes);

}  // namespace gige
