// The camera's GenICam description file: XML text for the emulator's register map, and its zipped form.
#include "description_file.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "gev/gvcp.h"
#include "gev/gvsp.h"

namespace gevemu {

namespace {

// Escapes &, <, > and double quotes so tips and the model can sit in element text and in quoted
// attributes; every other character, apostrophes included, passes unchanged. Example: R&D "cam"
// becomes R&amp;D &quot;cam&quot;.
std::string escapeXml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Uppercase hex with a 0x prefix for Address elements: 4660 becomes 0x1234. The 16-byte buffer
// holds the longest result, 0xFFFFFFFF, plus the terminator.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Writes nodes in the element order the schema fixes: node elements
// (ToolTip, Description, DisplayName, Visibility, EventID), then the kind's own.
class XmlWriter {
public:
    // buildDescriptionXml also writes to this stream directly, so the document follows the exact
    // order of all writes, helpers and direct ones alike.
    std::ostringstream out;

    // The name and NameSpace go out unescaped, so they must already be valid XML names. A
    // non-empty tip is written twice, as ToolTip and as Description, while Visibility is always
    // written. Callers then add the kind's own elements and close the node with tail.
    void head(const char *kind, std::string_view name, std::string_view tip,
              const char *visibility = "Beginner", const char *nameSpace = nullptr) {
        out << "  <" << kind << " Name=\"" << name << "\"";
        if (nameSpace) out << " NameSpace=\"" << nameSpace << "\"";
        out << ">\n";
        if (!tip.empty()) {
            out << "    <ToolTip>" << escapeXml(tip) << "</ToolTip>\n";
            out << "    <Description>" << escapeXml(tip) << "</Description>\n";
        }
        out << "    <Visibility>" << visibility << "</Visibility>\n";
    }
    void tail(const char *kind) { out << "  </" << kind << ">\n"; }
    // The value is written unescaped, because callers pass only node names, numbers or fixed
    // keywords.
    void el(const char *tag, std::string_view value) {
        out << "    <" << tag << ">" << value << "</" << tag << ">\n";
    }

    // Only the category named Root is placed in the Standard namespace. Each listed feature
    // becomes a pFeature reference, so it must name a node defined somewhere in the document.
    void category(std::string_view name, std::string_view tip,
                  std::initializer_list<std::string_view> features) {
        head("Category", name, tip, "Beginner", name == "Root" ? "Standard" : nullptr);
        for (auto f : features)
            el("pFeature", f);
        tail("Category");
    }
    // Every register reads through the port named Device, declared at the end of the document, and
    // NoCache makes each read go to the emulated device.
    void registerBody(uint32_t address, uint32_t length, const char *access) {
        el("Address", hex(address));
        el("Length", std::to_string(length));
        el("AccessMode", access);
        el("pPort", "Device");
        el("Cachable", "NoCache");
    }
    // The defaults give a hidden 4-byte unsigned big-endian register that backs a visible Integer,
    // Enumeration or Command. Passing a tip and a visibility turns it into a feature of its own,
    // as for PayloadSize.
    void intReg(std::string_view name, uint32_t address, const char *access, std::string_view tip = {},
                const char *visibility = "Invisible", uint32_t length = 4) {
        head("IntReg", name, tip, visibility);
        registerBody(address, length, access);
        el("Sign", "Unsigned");
        el("Endianess", "BigEndian");
        tail("IntReg");
    }
    // The bit index is written as given, in the register's big-endian bit numbering.
    void maskedBit(std::string_view name, uint32_t address, const char *access, int bit, std::string_view tip,
                   const char *visibility = "Expert") {
        head("MaskedIntReg", name, tip, visibility);
        registerBody(address, 4, access);
        el("Bit", std::to_string(bit));
        el("Sign", "Unsigned");
        el("Endianess", "BigEndian");
        tail("MaskedIntReg");
    }
    // LSB and MSB are written as given. With BigEndian numbering, bit 31 is the least significant,
    // so the call sites' LSB 31, MSB 16 selects the low 16 bits of the register.
    void maskedField(std::string_view name, uint32_t address, const char *access, int lsb, int msb,
                     std::string_view tip, const char *visibility = "Expert") {
        head("MaskedIntReg", name, tip, visibility);
        registerBody(address, 4, access);
        el("LSB", std::to_string(lsb));
        el("MSB", std::to_string(msb));
        el("Sign", "Unsigned");
        el("Endianess", "BigEndian");
        tail("MaskedIntReg");
    }
    // A one-bit feature as the GigE Vision standard declares it: a Boolean over
    // the bit, which is a node of its own named after the feature.
    void booleanBit(std::string_view name, uint32_t address, const char *access, int bit, std::string_view tip,
                    const char *visibility = "Expert") {
        // Example: booleanBit("GevSCPSFireTestPacket", ...) writes a Boolean of that name and a
        // hidden MaskedIntReg named GevSCPSFireTestPacketReg, so no other node may use the derived
        // name.
        const std::string reg = std::string(name) + "Reg";
        head("Boolean", name, tip, visibility);
        el("pValue", reg);
        el("OnValue", "1");
        el("OffValue", "0");
        tail("Boolean");
        maskedBit(reg, address, access, bit, {}, "Invisible");
    }
    // A hidden 4-byte big-endian float register with no tip, used only as the pValue of a Float
    // node.
    void floatReg(std::string_view name, uint32_t address, const char *access) {
        head("FloatReg", name, {}, "Invisible");
        registerBody(address, 4, access);
        el("Endianess", "BigEndian");
        tail("FloatReg");
    }
    // Covers length bytes from address, with Length written in decimal.
    void stringReg(std::string_view name, uint32_t address, uint32_t length, const char *access,
                   std::string_view tip, const char *visibility = "Beginner") {
        head("StringReg", name, tip, visibility);
        registerBody(address, length, access);
        tail("StringReg");
    }
    // A plain byte block at Guru visibility, with no numeric interpretation.
    void rawRegister(std::string_view name, uint32_t address, uint32_t length, const char *access,
                     std::string_view tip) {
        head("Register", name, tip, "Guru");
        registerBody(address, length, access);
        tail("Register");
    }
    // pMin/pMax are node names; min/max literal values where no node is given.
    void integer(std::string_view name, std::string_view pValue, std::string_view tip, std::string_view min,
                 std::string_view max, bool minIsNode = false, bool maxIsNode = false,
                 const char *inc = nullptr, const char *representation = nullptr,
                 const char *visibility = "Beginner") {
        // Min and Max are left out when empty, as for the IPv4 address nodes. Example: Width gets
        // Min 1, pMax WidthLimit and Inc 1.
        head("Integer", name, tip, visibility);
        el("pValue", pValue);
        if (!min.empty()) el(minIsNode ? "pMin" : "Min", min);
        if (!max.empty()) el(maxIsNode ? "pMax" : "Max", max);
        if (inc) el("Inc", inc);
        if (representation) el("Representation", representation);
        tail("Integer");
    }
    // std::to_string writes the bounds with six decimals, so 24.0 appears as 24.000000.
    void floatNode(std::string_view name, std::string_view pValue, std::string_view tip, double min,
                   double max, const char *unit) {
        head("Float", name, tip);
        el("pValue", pValue);
        el("Min", std::to_string(min));
        el("Max", std::to_string(max));
        el("Unit", unit);
        tail("Float");
    }
    // Writes the entries first, then pValue, then one pSelected per feature that depends on this
    // selector.
    void enumeration(std::string_view name, std::string_view pValue, std::string_view tip,
                     std::initializer_list<std::pair<std::string_view, uint32_t>> entries,
                     std::initializer_list<std::string_view> selected = {},
                     const char *visibility = "Beginner") {
        head("Enumeration", name, tip, visibility);
        for (const auto &[entry, value] : entries)
            enumEntry(entry, value);
        el("pValue", pValue);
        for (auto s : selected)
            el("pSelected", s);
        tail("Enumeration");
    }
    // The entry name is not escaped, and the value goes out in decimal only while the stream is in
    // decimal mode.
    void enumEntry(std::string_view entry, uint32_t value) {
        out << "    <EnumEntry Name=\"" << entry << "\">\n      <Value>" << value
            << "</Value>\n    </EnumEntry>\n";
    }
    // Executing the command writes CommandValue 1 to the register named by pValue.
    void command(std::string_view name, std::string_view pValue, std::string_view tip,
                 const char *visibility = "Beginner") {
        head("Command", name, tip, visibility);
        el("pValue", pValue);
        el("CommandValue", "1");
        tail("Command");
    }
    // Each pair binds a formula variable to a node. WidthLimit, for example, is WidthMax minus
    // OffsetXReg, so with WidthMax 1920 and OffsetX 100, Width can reach at most 1820.
    void swissKnife(std::string_view name,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> vars,
                    std::string_view formula) {
        head("IntSwissKnife", name, {}, "Invisible");
        for (const auto &[var, node] : vars)
            out << "    <pVariable Name=\"" << var << "\">" << node << "</pVariable>\n";
        el("Formula", formula);
        tail("IntSwissKnife");
    }
};

// Replaces each character other than letters, digits and underscore with an underscore, and
// prefixes M to an empty or digit-led result: "Cam-1 Pro" becomes Cam_1_Pro, and "3D cam" becomes
// M3D_cam.
std::string modelNameAttribute(std::string_view model) {
    std::string out;
    for (char c : model)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), 'M');
    return out;
}

}  // namespace

// Uses the same filtered model name as the ModelName attribute, so "Cam-1 Pro" gives
// Cam_1_Pro.xml.
std::string descriptionFileName(const Options &options) {
    return modelNameAttribute(options.model) + ".xml";
}

// Builds the whole document in one pass, each feature directly followed by the hidden nodes that
// back it, and ends with the Device port that every register refers to.
std::string buildDescriptionXml(const Options &o) {
    XmlWriter w;
    auto &x = w.out;
    // The model and the manufacturer go through the name filter for the attributes, while the
    // model also goes, escaped rather than filtered, into the ToolTip attribute.
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<RegisterDescription ModelName=\"" << modelNameAttribute(o.model) << "\" VendorName=\""
      << modelNameAttribute(o.manufacturer) << "\" ToolTip=\"" << escapeXml(o.model)
      << " emulated GigE Vision camera\" StandardNameSpace=\"GEV\" SchemaMajorVersion=\"1\" "
         "SchemaMinorVersion=\"1\""
         " SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
         " ProductGuid=\"5C1A0E2B-7D33-4F0A-9E41-2B6A1D7C8E01\" "
         "VersionGuid=\"5C1A0E2B-7D33-4F0A-9E41-2B6A1D7C8E02\""
         " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1"
         " http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";

    // Each of the eight categories listed here must be defined further down.
    w.category("Root", "Root of the feature tree",
               {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl",
                "UserSetControl", "EventControl", "FileAccessControl", "TransportLayerControl"});

    // Device control: identity from the bootstrap registers.
    w.category("DeviceControl", "Device identity and reset",
               {"DeviceVendorName", "DeviceModelName", "DeviceVersion", "DeviceManufacturerInfo",
                "DeviceSerialNumber", "DeviceID", "DeviceUserID", "DeviceReset", "SourceSelector", "ResultAll"});
    // The identity strings are read-only views of the bootstrap registers, and their lengths are
    // the register sizes in bytes.
    w.stringReg("DeviceVendorName", gev::reg::kManufacturerName, 32, "RO", "Name of the manufacturer");
    w.stringReg("DeviceModelName", gev::reg::kModelName, 32, "RO", "Model of the device");
    w.stringReg("DeviceVersion", gev::reg::kDeviceVersion, 32, "RO", "Version of the device");
    w.stringReg("DeviceManufacturerInfo", gev::reg::kManufacturerInfo, 48, "RO", "Manufacturer information");
    w.stringReg("DeviceSerialNumber", gev::reg::kSerialNumber, 16, "RO", "Serial number");
    // DeviceID reads the same register as DeviceSerialNumber and differs only in its tip and
    // visibility.
    w.stringReg("DeviceID", gev::reg::kSerialNumber, 16, "RO", "Device identifier (serial number)", "Expert");
    w.stringReg("DeviceUserID", gev::reg::kUserDefinedName, 16, "RW", "User-defined name");
    w.command("DeviceReset", "DeviceResetReg", "Resets the device to its power-up state", "Guru");
    w.intReg("DeviceResetReg", regs::kDeviceReset, "RW");
    // Two image sources, and the self-test results of the camera as one word.
    w.enumeration("SourceSelector", "SourceSelectorReg", "Image source to configure",
                  {{"Source0", 0}, {"Source1", 1}}, {}, "Expert");
    w.intReg("SourceSelectorReg", regs::kSourceSelector, "RW");
    w.intReg("ResultAll", regs::kResultAll, "RO", "Self-test results: bit 31 valid, bits 0 to 3 passed", "Expert");

    // Image format.
    w.category("ImageFormatControl", "Image geometry and pixel format",
               {"SensorWidth", "SensorHeight", "WidthMax", "HeightMax", "Width", "Height", "OffsetX",
                "OffsetY", "PixelFormat"});
    // SensorWidth and WidthMax expose the same register, as do SensorHeight and HeightMax.
    w.intReg("SensorWidth", regs::kWidthMax, "RO", "Width of the sensor in pixels", "Expert");
    w.intReg("SensorHeight", regs::kHeightMax, "RO", "Height of the sensor in pixels", "Expert");
    w.intReg("WidthMax", regs::kWidthMax, "RO", "Largest image width", "Expert");
    w.intReg("HeightMax", regs::kHeightMax, "RO", "Largest image height", "Expert");
    // The size and offset limits read each other's registers, so changing one narrows the other:
    // with WidthMax 1920 and Width 1920, OffsetX can only be 0.
    w.integer("Width", "WidthReg", "Image width in pixels", "1", "WidthLimit", false, true, "1");
    w.intReg("WidthReg", regs::kWidth, "RW");
    w.swissKnife("WidthLimit", {{"MAX", "WidthMax"}, {"OX", "OffsetXReg"}}, "MAX-OX");
    w.integer("Height", "HeightReg", "Image height in pixels", "1", "HeightLimit", false, true, "1");
    w.intReg("HeightReg", regs::kHeight, "RW");
    w.swissKnife("HeightLimit", {{"MAX", "HeightMax"}, {"OY", "OffsetYReg"}}, "MAX-OY");
    w.integer("OffsetX", "OffsetXReg", "Horizontal offset of the image", "0", "OffsetXLimit", false, true,
              "1");
    w.intReg("OffsetXReg", regs::kOffsetX, "RW");
    w.swissKnife("OffsetXLimit", {{"MAX", "WidthMax"}, {"W", "WidthReg"}}, "MAX-W");
    w.integer("OffsetY", "OffsetYReg", "Vertical offset of the image", "0", "OffsetYLimit", false, true, "1");
    w.intReg("OffsetYReg", regs::kOffsetY, "RW");
    w.swissKnife("OffsetYLimit", {{"MAX", "HeightMax"}, {"H", "HeightReg"}}, "MAX-H");
    // The entry values are the gev::pfnc codes, so the register holds the pixel format code
    // itself.
    w.enumeration("PixelFormat", "PixelFormatReg", "Format of the pixels",
                  {{"Mono8", gev::pfnc::kMono8},
                   {"Mono16", gev::pfnc::kMono16},
                   {"BayerRG8", gev::pfnc::kBayerRG8},
                   {"RGB8", gev::pfnc::kRGB8}});
    w.intReg("PixelFormatReg", regs::kPixelFormat, "RW");

    // Acquisition.
    w.category("AcquisitionControl", "Acquisition and triggering",
               {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop", "AcquisitionFrameCount",
                "AcquisitionFrameRate", "TriggerSelector", "TriggerMode", "TriggerSource", "TriggerSoftware",
                "ExposureTime", "PayloadSize"});
    w.enumeration("AcquisitionMode", "AcquisitionModeReg", "Acquisition mode",
                  {{"Continuous", 0}, {"SingleFrame", 1}, {"MultiFrame", 2}});
    w.intReg("AcquisitionModeReg", regs::kAcquisitionMode, "RW");
    w.command("AcquisitionStart", "AcquisitionStartReg", "Starts the acquisition");
    w.intReg("AcquisitionStartReg", regs::kAcquisitionStart, "RW");
    w.command("AcquisitionStop", "AcquisitionStopReg", "Stops the acquisition");
    w.intReg("AcquisitionStopReg", regs::kAcquisitionStop, "RW");
    w.integer("AcquisitionFrameCount", "AcquisitionFrameCountReg", "Frames of a MultiFrame acquisition", "1",
              "65535");
    w.intReg("AcquisitionFrameCountReg", regs::kAcquisitionFrameCount, "RW");
    // Frame rate, exposure and gain are Float nodes over 4-byte float registers, each with literal
    // bounds and a unit.
    w.floatNode("AcquisitionFrameRate", "AcquisitionFrameRateReg", "Frame rate (0: as fast as possible)", 0.0,
                10000.0, "Hz");
    w.floatReg("AcquisitionFrameRateReg", regs::kAcquisitionFrameRate, "RW");
    // The selector has a single entry, and its pSelected list marks the three trigger features as
    // depending on it.
    w.enumeration("TriggerSelector", "TriggerSelectorReg", "Trigger to configure", {{"FrameStart", 0}},
                  {"TriggerMode", "TriggerSource", "TriggerSoftware"});
    w.intReg("TriggerSelectorReg", regs::kTriggerSelector, "RW");
    w.enumeration("TriggerMode", "TriggerModeReg", "Frames start on triggers when On",
                  {{"Off", 0}, {"On", 1}});
    w.intReg("TriggerModeReg", regs::kTriggerMode, "RW");
    w.enumeration("TriggerSource", "TriggerSourceReg", "Source of the trigger", {{"Software", 0}});
    w.intReg("TriggerSourceReg", regs::kTriggerSource, "RW");
    w.command("TriggerSoftware", "TriggerSoftwareReg", "Generates a software trigger");
    w.intReg("TriggerSoftwareReg", regs::kTriggerSoftware, "RW");
    w.floatNode("ExposureTime", "ExposureTimeReg", "Exposure time", 10.0, 1000000.0, "us");
    w.floatReg("ExposureTimeReg", regs::kExposureTime, "RW");
    // PayloadSize is a single node referenced from both AcquisitionControl and
    // TransportLayerControl.
    w.intReg("PayloadSize", regs::kPayloadSize, "RO", "Bytes of one frame's payload", "Expert");

    w.category("AnalogControl", "Analog settings", {"Gain"});
    w.floatNode("Gain", "GainReg", "Gain", 0.0, 24.0, "dB");
    w.floatReg("GainReg", regs::kGain, "RW");

    // User sets.
    w.category("UserSetControl", "Stored configurations",
               {"UserSetSelector", "UserSetLoad", "UserSetSave", "UserSetDefault"});
    // The load and save commands depend on this selector, and UserSetDefault offers the same three
    // entries.
    w.enumeration("UserSetSelector", "UserSetSelectorReg", "User set to load or save",
                  {{"Default", 0}, {"UserSet1", 1}, {"UserSet2", 2}}, {"UserSetLoad", "UserSetSave"});
    w.intReg("UserSetSelectorReg", regs::kUserSetSelector, "RW");
    w.command("UserSetLoad", "UserSetLoadReg", "Loads the selected user set");
    w.intReg("UserSetLoadReg", regs::kUserSetLoad, "RW");
    w.command("UserSetSave", "UserSetSaveReg", "Saves the current settings to the selected user set");
    w.intReg("UserSetSaveReg", regs::kUserSetSave, "RW");
    w.enumeration("UserSetDefault", "UserSetDefaultReg", "User set loaded at power-up",
                  {{"Default", 0}, {"UserSet1", 1}, {"UserSet2", 2}});
    w.intReg("UserSetDefaultReg", regs::kUserSetDefault, "RW");

    // Events: the ports carry the event ids that the message channel sends.
    w.category("EventControl", "Device events", {"EventSelector", "EventNotification"});
    // The entry values are the event ids themselves, the same ids the Port nodes below carry.
    w.enumeration("EventSelector", "EventSelectorReg", "Event to configure",
                  {{"ExposureEnd", kEventExposureEnd}, {"FrameTrigger", kEventFrameTrigger}},
                  {"EventNotification"});
    w.intReg("EventSelectorReg", regs::kEventSelector, "RW");
    w.enumeration("EventNotification", "EventNotificationReg", "Sends the selected event when On",
                  {{"Off", 0}, {"On", 1}});
    w.intReg("EventNotificationReg", regs::kEventNotification, "RW");
    // EventID is written in uppercase hex, and std::dec is restored because later enumEntry calls,
    // such as the file indexes, stream integers into this same stream.
    for (auto [name, id] : {std::pair<const char *, uint16_t>{"EventExposureEndPort", kEventExposureEnd},
                            {"EventFrameTriggerPort", kEventFrameTrigger}}) {
        x << "  <Port Name=\"" << name << "\">\n    <Visibility>Invisible</Visibility>\n    <EventID>"
          << std::hex << std::uppercase << id << std::dec << "</EventID>\n  </Port>\n";
    }

    // File access.
    w.category("FileAccessControl", "Files in the device",
               {"FileSelector", "FileOperationSelector", "FileOperationExecute", "FileOpenMode",
                "FileAccessBuffer", "FileAccessOffset", "FileAccessLength", "FileOperationStatus",
                "FileOperationResult", "FileSize"});
    // Written by hand because the entries come from o.fileNames at run time: each name's index is
    // its value, so the first file is 0, and an empty list gives an enumeration with no entries.
    w.head("Enumeration", "FileSelector", "File to access", "Guru");
    for (size_t i = 0; i < o.fileNames.size(); ++i)
        w.enumEntry(o.fileNames[i], uint32_t(i));
    w.el("pValue", "FileSelectorReg");
    // Every file feature depends on the selected file, so each is listed as selected by
    // FileSelector.
    for (auto s :
         {"FileOperationSelector", "FileOperationExecute", "FileOpenMode", "FileAccessBuffer",
          "FileAccessOffset", "FileAccessLength", "FileOperationStatus", "FileOperationResult", "FileSize"})
        w.el("pSelected", s);
    w.tail("Enumeration");
    w.intReg("FileSelectorReg", regs::kFileSelector, "RW");
    w.enumeration("FileOperationSelector", "FileOperationSelectorReg", "File operation to execute",
                  {{"Open", 0}, {"Close", 1}, {"Read", 2}, {"Write", 3}, {"Delete", 4}},
                  {"FileOperationExecute", "FileAccessOffset", "FileAccessLength", "FileOperationStatus",
                   "FileOperationResult"},
                  "Guru");
    w.intReg("FileOperationSelectorReg", regs::kFileOperationSelector, "RW");
    w.command("FileOperationExecute", "FileOperationExecuteReg", "Executes the selected file operation",
              "Guru");
    w.intReg("FileOperationExecuteReg", regs::kFileOperationExecute, "RW");
    w.enumeration("FileOpenMode", "FileOpenModeReg", "Access mode of the file when opened",
                  {{"Read", 0}, {"Write", 1}, {"ReadWrite", 2}}, {}, "Guru");
    w.intReg("FileOpenModeReg", regs::kFileOpenMode, "RW");
    // The buffer is one block of kFileAccessBufferSize bytes, and FileAccessLength's maximum
    // equals that size, so one transfer always fits in the buffer.
    w.rawRegister("FileAccessBuffer", regs::kFileAccessBuffer, regs::kFileAccessBufferSize, "RW",
                  "Data of the file operations");
    w.integer("FileAccessOffset", "FileAccessOffsetReg", "Start of the transfer in the file", "0",
              "4294967295", false, false, nullptr, nullptr, "Guru");
    w.intReg("FileAccessOffsetReg", regs::kFileAccessOffset, "RW");
    // The maximum comes from the buffer size at build time, turned into decimal text.
    w.integer("FileAccessLength", "FileAccessLengthReg", "Bytes to transfer", "0",
              std::to_string(regs::kFileAccessBufferSize), false, false, nullptr, nullptr, "Guru");
    w.intReg("FileAccessLengthReg", regs::kFileAccessLength, "RW");
    w.enumeration("FileOperationStatus", "FileOperationStatusReg", "Outcome of the last file operation",
                  {{"Success", 0}, {"Failure", 1}}, {}, "Guru");
    w.intReg("FileOperationStatusReg", regs::kFileOperationStatus, "RO");
    w.intReg("FileOperationResult", regs::kFileOperationResult, "RO", "Bytes moved by the last operation",
             "Guru");
    w.intReg("FileSize", regs::kFileSize, "RO", "Size of the selected file", "Guru");

    // Transport layer: the GigE Vision bootstrap registers.
    w.category("TransportLayerControl", "GigE Vision transport",
               {"PayloadSize",
                "GevMACAddress",
                "GevCurrentIPConfigurationLLA",
                "GevCurrentIPConfigurationDHCP",
                "GevCurrentIPConfigurationPersistentIP",
                "GevCurrentIPAddress",
                "GevCurrentSubnetMask",
                "GevCurrentDefaultGateway",
                "GevPersistentIPAddress",
                "GevPersistentSubnetMask",
                "GevPersistentDefaultGateway",
                "GevHeartbeatTimeout",
                "GevGVCPHeartbeatDisable",
                "GevGVCPPendingAck",
                "GevTimestampTickFrequency",
                "GevCCP",
                "GevMessageChannelCount",
                "GevStreamChannelCount",
                "GevMCPHostPort",
                "GevMCDA",
                "GevMCTT",
                "GevMCRC",
                "GevMCSP",
                "GevSCPHostPort",
                "GevSCPSPacketSize",
                "GevSCPSFireTestPacket",
                "GevSCPSDoNotFragment",
                "GevSCPD",
                "GevSCDA",
                "GevSCSP",
                "TLParamsLocked"});
    // Eight bytes starting at the high MAC register, so the node covers both the high and the low
    // word.
    w.intReg("GevMACAddress", gev::reg::kMacHigh, "RO", "MAC address", "Expert", 8);
    // The three booleans share kCurrentIpConfig, using bits 29, 30 and 31; only LLA is read-only.
    w.booleanBit("GevCurrentIPConfigurationLLA", gev::reg::kCurrentIpConfig, "RO", 29,
                 "Link-local addressing active");
    w.booleanBit("GevCurrentIPConfigurationDHCP", gev::reg::kCurrentIpConfig, "RW", 30, "DHCP active");
    w.booleanBit("GevCurrentIPConfigurationPersistentIP", gev::reg::kCurrentIpConfig, "RW", 31,
                 "Persistent address active");
    // The IPv4 nodes have no Min or Max, and their IPV4Address representation lets clients show
    // the value as a dotted address.
    w.integer("GevCurrentIPAddress", "GevCurrentIPAddressReg", "Current IP address", {}, {}, false, false,
              nullptr, "IPV4Address", "Expert");
    w.intReg("GevCurrentIPAddressReg", gev::reg::kCurrentIp, "RO");
    w.integer("GevCurrentSubnetMask", "GevCurrentSubnetMaskReg", "Current subnet mask", {}, {}, false, false,
              nullptr, "IPV4Address", "Expert");
    w.intReg("GevCurrentSubnetMaskReg", gev::reg::kCurrentSubnetMask, "RO");
    w.integer("GevCurrentDefaultGateway", "GevCurrentDefaultGatewayReg", "Current default gateway", {}, {},
              false, false, nullptr, "IPV4Address", "Expert");
    w.intReg("GevCurrentDefaultGatewayReg", gev::reg::kCurrentGateway, "RO");
    w.integer("GevPersistentIPAddress", "GevPersistentIPAddressReg", "Persistent IP address", {}, {}, false,
              false, nullptr, "IPV4Address", "Expert");
    w.intReg("GevPersistentIPAddressReg", gev::reg::kPersistentIp, "RW");
    w.integer("GevPersistentSubnetMask", "GevPersistentSubnetMaskReg", "Persistent subnet mask", {}, {},
              false, false, nullptr, "IPV4Address", "Expert");
    w.intReg("GevPersistentSubnetMaskReg", gev::reg::kPersistentSubnetMask, "RW");
    w.integer("GevPersistentDefaultGateway", "GevPersistentDefaultGatewayReg", "Persistent default gateway",
              {}, {}, false, false, nullptr, "IPV4Address", "Expert");
    w.intReg("GevPersistentDefaultGatewayReg", gev::reg::kPersistentGateway, "RW");
    w.intReg("GevHeartbeatTimeout", gev::reg::kHeartbeatTimeout, "RW", "Heartbeat time-out in ms", "Expert");
    w.booleanBit("GevGVCPHeartbeatDisable", gev::reg::kGvcpConfiguration, "RW", 31, "Disables the heartbeat");
    w.booleanBit("GevGVCPPendingAck", gev::reg::kGvcpConfiguration, "RW", 30, "Enables PENDING_ACK");
    // Eight bytes spanning the high and low frequency registers, read as one big-endian number.
    w.intReg("GevTimestampTickFrequency", gev::reg::kTimestampFrequencyHigh, "RO",
             "Timestamp ticks per second", "Expert", 8);
    w.enumeration("GevCCP", "GevCCPReg", "Control channel privilege",
                  {{"OpenAccess", 0}, {"ExclusiveAccess", 1}, {"ControlAccess", 2}}, {}, "Guru");
    w.intReg("GevCCPReg", gev::reg::kCcp, "RW");
    w.intReg("GevMessageChannelCount", gev::reg::kMessageChannels, "RO", "Number of message channels",
             "Expert");
    w.intReg("GevStreamChannelCount", gev::reg::kStreamChannels, "RO", "Number of stream channels", "Expert");
    // The port fields take the low 16 bits of their register, leaving the rest of the word to
    // other uses.
    w.maskedField("GevMCPHostPort", gev::reg::kMcp, "RW", 31, 16, "Message channel host port");
    w.intReg("GevMCDA", gev::reg::kMcda, "RW", "Message channel destination address", "Expert");
    w.intReg("GevMCTT", gev::reg::kMctt, "RW", "Message channel transmission time-out in ms", "Expert");
    w.intReg("GevMCRC", gev::reg::kMcrc, "RW", "Message channel retry count", "Expert");
    w.maskedField("GevMCSP", gev::reg::kMcsp, "RO", 31, 16, "Message channel source port");
    w.maskedField("GevSCPHostPort", gev::reg::kScp0, "RW", 31, 16, "Stream channel host port");
    w.maskedField("GevSCPSPacketSize", gev::reg::kScps0, "RW", 31, 16, "Stream packet size in bytes");
    // The test-packet and do-not-fragment bits share kScps0 with the packet size field declared
    // just above.
    w.booleanBit("GevSCPSFireTestPacket", gev::reg::kScps0, "RW", 0, "Sends one test packet");
    w.booleanBit("GevSCPSDoNotFragment", gev::reg::kScps0, "RW", 1, "Stream packets carry do-not-fragment");
    w.intReg("GevSCPD", gev::reg::kScpd0, "RW", "Stream packet delay in ticks", "Expert");
    w.intReg("GevSCDA", gev::reg::kScda0, "RW", "Stream destination address", "Expert");
    w.maskedField("GevSCSP", gev::reg::kScsp0, "RO", 31, 16, "Stream source port");
    // TLParamsLocked is a constant Value 0 with no register behind it, so writes never reach the
    // device.
    w.head("Integer", "TLParamsLocked", "Locks transport parameters during acquisition", "Invisible");
    w.el("Value", "0");
    w.el("Min", "0");
    w.el("Max", "1");
    w.tail("Integer");

    // The Device port that every register's pPort names; without it no register node could be
    // read.
    x << "  <Port Name=\"Device\" NameSpace=\"Standard\">\n    <ToolTip>Port of the device</ToolTip>\n  "
         "</Port>\n";
    x << "</RegisterDescription>\n";
    return x.str();
}

namespace {

// minizip writes through these callbacks into a vector instead of a file.
struct MemoryFile {
    // Grows with writes; reads, tell and seek all work on this same buffer.
    std::vector<uint8_t> data;
    size_t position = 0;
    bool failed = false;
};

// Returns opaque, the MemoryFile given in io, so every other callback receives it as stream; the
// name and mode are ignored.
voidpf memOpen(voidpf opaque, const char *, int) {
    return opaque;
}
// Copies at most the bytes between position and the end, so a position at or past the end yields 0
// bytes.
uLong memRead(voidpf, voidpf stream, void *buf, uLong size) {
    auto *f = static_cast<MemoryFile *>(stream);
    size_t n = std::min<size_t>(size, f->data.size() - std::min(f->position, f->data.size()));
    std::memcpy(buf, f->data.data() + f->position, n);
    f->position += n;
    return uLong(n);
}
// Writing past the end grows the vector, and a write after a backward seek overwrites earlier
// bytes in place.
uLong memWrite(voidpf, voidpf stream, const void *buf, uLong size) {
    auto *f = static_cast<MemoryFile *>(stream);
    if (f->position + size > f->data.size()) f->data.resize(f->position + size);
    std::memcpy(f->data.data() + f->position, buf, size);
    f->position += size;
    return size;
}
long memTell(voidpf, voidpf stream) {
    return long(static_cast<MemoryFile *>(stream)->position);
}
// SEEK_SET counts from 0, SEEK_CUR from the current position and any other origin from the end.
// The position may pass the end, in which case the next write's resize zero-fills the gap.
long memSeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto *f = static_cast<MemoryFile *>(stream);
    size_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->position
                                                     : f->data.size();
    f->position = base + offset;
    return 0;
}
int memClose(voidpf, voidpf) {
    return 0;
}
// Reports an error only when failed is set.
int memError(voidpf, voidpf stream) {
    return static_cast<MemoryFile *>(stream)->failed ? 1 : 0;
}

}  // namespace

// Builds a one-entry zip archive, deflated at best compression, entirely in memory, and returns an
// empty vector on any failure.
std::vector<uint8_t> zipDescription(const std::string &xml, const std::string &entryName) {
    MemoryFile file;
    zlib_filefunc_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &file};
    // The name "memory" only reaches memOpen, which ignores it.
    zipFile zf = zipOpen2("memory", APPEND_STATUS_CREATE, nullptr, &io);
    if (!zf) return {};
    // A zeroed info leaves the entry's date and attributes at zero.
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip(zf, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION) == ZIP_OK;
    // The write is skipped once opening the entry has failed.
    ok = ok && zipWriteInFileInZip(zf, xml.data(), unsigned(xml.size())) == ZIP_OK;
    // Each close call comes before && ok so it runs even after a failure, which closes both the
    // entry and the archive once zf is open.
    ok = zipCloseFileInZip(zf) == ZIP_OK && ok;
    ok = zipClose(zf, nullptr) == ZIP_OK && ok;
    if (!ok) return {};
    return std::move(file.data);
}

}  // namespace gevemu
