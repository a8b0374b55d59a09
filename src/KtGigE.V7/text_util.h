// Small text helpers of the SDK: bounded copies, splitting, dotted IPv4 texts, interface IDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KTSDK::detail {

/// Copies at most size - 1 bytes and terminates.
void copyText(char *to, size_t size, const char *from);
std::vector<std::string> split(const std::string &text, char separator);
/// "a.b.c.d" → a·2^24 + b·2^16 + c·2^8 + d; missing or malformed parts count as 0.
unsigned long parseDottedQuad(const std::string &text);
/// The same with every octet limited to 255.
uint32_t parseIpv4Limited(const std::string &text);
/// The interface ID inside an interface text: the word after "ID" when the
/// text holds "ID:", else the text itself.
std::string interfaceIdOfText(const std::string &text);
/// The interface ID of a discovery record's name: its first blank-separated
/// word without the "ID:" prefix; empty when that word has three characters or
/// fewer; at most 15 characters.
std::string interfaceIdOfRecordName(const std::string &name);

}  // namespace KTSDK::detail
