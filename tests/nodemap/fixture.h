// Small description fixtures for the node-map tests: a RegisterDescription around a few nodes and a memory port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodemap/memory_port.h"
#include "nodemap/node_map.h"

namespace nodemap::test {

/// A complete description file holding `body` and the port node "Device".
inline std::string describe(const std::string &body, const std::string &schema = "1.1") {
    const std::string major = schema.substr(0, schema.find('.'));
    const std::string minor = schema.substr(schema.find('.') + 1);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Fixture\" VendorName=\"Quillon\" StandardNameSpace=\"None\"\n"
           "  SchemaMajorVersion=\"" + major + "\" SchemaMinorVersion=\"" + minor + "\" SchemaSubMinorVersion=\"0\"\n"
           "  MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
           "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
           body + "\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

/// An IntReg on the device port.
inline std::string intReg(const std::string &name, uint32_t address, int length, const std::string &access = "RW",
                          const std::string &extra = "") {
    return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) + "</Address><Length>" +
           std::to_string(length) + "</Length><AccessMode>" + access +
           "</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>" + extra +
           "</IntReg>\n";
}

/// A map over `body` connected to `port`; fails the test on a load error.
inline NodeMap mapOf(const std::string &body, MemoryPort &port) {
    auto m = NodeMap::load(describe(body));
    if (!m) throw std::runtime_error("fixture does not load: " + m.error().text);
    if (auto st = m->connect(&port); !st) throw std::runtime_error(st.error().text);
    return std::move(*m);
}

}  // namespace nodemap::test
