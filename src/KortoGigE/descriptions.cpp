// The built-in GenApi descriptions of the system port and the interface port, and their local URLs.
#include "descriptions.h"

#include <cstdio>

namespace gige {

namespace {

// The system port's register description: Root holds one category, GigE, whose six features each
// point through pValue to a 4-byte little-endian IntReg on the Device port. GigEUsable at 0x10 is
// read-only; GVCPTimeout (0x02), MTUOptimize (0x03), MTUOptimizeTimeout (0x04), MTUOptimizeStep
// (0x05) and AliveCheckCount (0x06) are read-write. Whatever answers the Device port must use
// these same offsets; AliveCheckCount at 0x06 is the address that CDeviceGigE's heartbeat-count
// getter and setter pass to the system port. Each pValue must match its IntReg's Name exactly,
// capitalisation included, as MTUOPtimizeTimeoutReg does.
constexpr char kSystemXml[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="KestranaGigEViewer" VendorName="Kestrana" StandardNameSpace="GEV"
    SchemaMajorVersion="1" SchemaMinorVersion="0" SchemaSubMinorVersion="1"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="1" ToolTip="GenApi standard"
    ProductGuid="7C4B2E10-5A3D-4F61-9B82-1D6E0C9A4F37" VersionGuid="E2A91F58-0B6C-4D37-A4E5-93C7F1B26D08"
    xmlns="http://www.genicam.org/GenApi/Version_1_0"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_0 http://www.genicam.org/GenApi/GenApiSchema_Version_1_0.xsd">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>GigE</pFeature>
  </Category>
  <Category Name="GigE" NameSpace="Standard">
    <pFeature>GigEUsable</pFeature>
    <pFeature>GVCPTimeout</pFeature>
    <pFeature>AliveCheckCount</pFeature>
    <pFeature>MTUOptimize</pFeature>
    <pFeature>MTUOptimizeTimeout</pFeature>
    <pFeature>MTUOptimizeStep</pFeature>
  </Category>
  <Boolean Name="GigEUsable" NameSpace="Custom">
    <ToolTip>GigEUsable: whether GigE Vision is usable.</ToolTip>
    <Description>GigEUsable: 1 when GigE Vision cameras are used.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>GigEUsableReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="GigEUsableReg">
    <Address>0x10</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVCPTimeout" NameSpace="Custom">
    <ToolTip>GVCPTimeout: time-out of one GVCP transaction in ms.</ToolTip>
    <Description>GVCPTimeout: how long one control command waits for its acknowledge, in ms.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>GVCPTimeoutReg</pValue>
    <Min>1</Min>
    <Max>10000</Max>
    <Inc>1</Inc>
  </Integer>
  <IntReg Name="GVCPTimeoutReg">
    <Address>0x02</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="MTUOptimize" NameSpace="Custom">
    <ToolTip>MTUOptimize: search the stream packet size.</ToolTip>
    <Description>MTUOptimize: search the largest stream packet size when a stream opens.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>MTUOptimizeReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="MTUOptimizeReg">
    <Address>0x03</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="MTUOptimizeTimeout" NameSpace="Custom">
    <ToolTip>MTUOptimizeTimeout: time-out of a test packet in ms.</ToolTip>
    <Description>MTUOptimizeTimeout: how long the packet-size search waits for a test packet, in ms.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>MTUOPtimizeTimeoutReg</pValue>
    <Min>1</Min>
    <Max>10000</Max>
    <Inc>1</Inc>
  </Integer>
  <IntReg Name="MTUOPtimizeTimeoutReg">
    <Address>0x04</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="MTUOptimizeStep" NameSpace="Custom">
    <ToolTip>MTUOptimizeStep: step of the packet-size search in bytes.</ToolTip>
    <Description>MTUOptimizeStep: bytes between two packet sizes tried by the search.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>MTUOptimizeStepReg</pValue>
    <Min>10</Min>
    <Max>500</Max>
    <Inc>10</Inc>
  </Integer>
  <IntReg Name="MTUOptimizeStepReg">
    <Address>0x05</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="AliveCheckCount" NameSpace="Custom">
    <ToolTip>AliveCheckCount: heartbeat attempts before a device counts as lost.</ToolTip>
    <Description>AliveCheckCount: failed heartbeat reads before the device counts as lost.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>AliveCheckCountReg</pValue>
    <Min>1</Min>
    <Max>20</Max>
    <Inc>1</Inc>
  </Integer>
  <IntReg Name="AliveCheckCountReg">
    <Address>0x06</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="TLParamsLocked" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <Value>0</Value>
    <Min>0</Min>
    <Max>1</Max>
  </Integer>
  <Port Name="Device" NameSpace="Standard">
    <ToolTip>Port giving access to the application.</ToolTip>
  </Port>
</RegisterDescription>
)xml";

// The interface port's register description, with two categories under Root. InterfaceMTU is
// read-only at 0x06 and has no Min or Max. The stream options are read-write:
// PacketTransmissionTimeout (0x07), PacketResendTimeout (0x08), PacketResend (0x09), LAG (0x10),
// PacketResendFrequently (0x11) and KernelBypass (0x12). These addresses are offsets on the
// interface's own Device port, so 0x06 or 0x10 here is a different register from 0x06 or 0x10 in
// the system description. A new feature needs an address free in this document only, plus matching
// handling in the port that answers it.
constexpr char kInterfaceXml[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="KestranaGigEViewerInterface" VendorName="Kestrana" StandardNameSpace="GEV"
    SchemaMajorVersion="1" SchemaMinorVersion="0" SchemaSubMinorVersion="1"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="1" ToolTip="GenApi standard"
    ProductGuid="7C4B2E10-5A3D-4F61-9B82-1D6E0C9A4F37" VersionGuid="E2A91F58-0B6C-4D37-A4E5-93C7F1B26D08"
    xmlns="http://www.genicam.org/GenApi/Version_1_0"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_0 http://www.genicam.org/GenApi/GenApiSchema_Version_1_0.xsd">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>InterfaceOptions</pFeature>
    <pFeature>StreamOptions</pFeature>
  </Category>
  <Category Name="InterfaceOptions" NameSpace="Standard">
    <pFeature>InterfaceMTU</pFeature>
  </Category>
  <Category Name="StreamOptions" NameSpace="Standard">
    <pFeature>PacketTransmissionTimeout</pFeature>
    <pFeature>PacketResendTimeout</pFeature>
    <pFeature>PacketResend</pFeature>
    <pFeature>PacketResendFrequently</pFeature>
    <pFeature>LAG</pFeature>
    <pFeature>KernelBypass</pFeature>
  </Category>
  <Integer Name="InterfaceMTU" NameSpace="Custom">
    <ToolTip>InterfaceMTU: MTU of the adapter in bytes.</ToolTip>
    <Description>InterfaceMTU: the largest packet the adapter sends, in bytes.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>InterfaceMTUReg</pValue>
  </Integer>
  <IntReg Name="InterfaceMTUReg">
    <Address>0x06</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="PacketTransmissionTimeout" NameSpace="Custom">
    <ToolTip>PacketTransmissionTimeout: longest time to receive one image in ms.</ToolTip>
    <Description>PacketTransmissionTimeout: how long one image may take to arrive, in ms.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>PacketTransmissionTimeoutReg</pValue>
    <Min>1</Min>
    <Max>60000</Max>
    <Inc>1</Inc>
  </Integer>
  <IntReg Name="PacketTransmissionTimeoutReg">
    <Address>0x07</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="PacketResendTimeout" NameSpace="Custom">
    <ToolTip>PacketResendTimeout: time-out of a packet resend in ms.</ToolTip>
    <Description>PacketResendTimeout: how long to wait for resent packets, in ms.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>PacketResendTimeoutReg</pValue>
    <Min>1</Min>
    <Max>60000</Max>
    <Inc>1</Inc>
  </Integer>
  <IntReg Name="PacketResendTimeoutReg">
    <Address>0x08</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="PacketResend" NameSpace="Custom">
    <ToolTip>PacketResend: request lost packets again.</ToolTip>
    <Description>PacketResend: ask the camera to resend packets that were lost.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>PacketResendReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="PacketResendReg">
    <Address>0x09</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="PacketResendFrequently" NameSpace="Custom">
    <ToolTip>PacketResendFrequently: send resend requests more often.</ToolTip>
    <Description>PacketResendFrequently: repeat resend requests at a shorter interval.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>PacketResendFrequentlyReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="PacketResendFrequentlyReg">
    <Address>0x11</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="LAG" NameSpace="Custom">
    <ToolTip>LAG: resend mode for link aggregation.</ToolTip>
    <Description>LAG: use the resend mode for aggregated (LAG) links.</Description>
    <Visibility>Beginner</Visibility>
    <pValue>LAGReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="LAGReg">
    <Address>0x10</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="KernelBypass" NameSpace="Custom">
    <ToolTip>KernelBypass: receive streams past the kernel's network stack.</ToolTip>
    <Description>KernelBypass: receive the adapter's streams through AF_XDP sockets where this process may load XDP programs; otherwise they are received as before.</Description>
    <Visibility>Expert</Visibility>
    <pValue>KernelBypassReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="KernelBypassReg">
    <Address>0x12</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="TLParamsLocked" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <Value>0</Value>
    <Min>0</Min>
    <Max>1</Max>
  </Integer>
  <Port Name="Device" NameSpace="Standard">
    <ToolTip>Port giving access to the application.</ToolTip>
  </Port>
</RegisterDescription>
)xml";

}  // namespace

// sizeof counts the raw string's terminating NUL, so subtracting 1 leaves the document without it.
// The view refers to static storage and stays valid for the whole run of the program. The raw
// string starts directly at <?xml with no leading newline, and it ends with the newline that comes
// just before )xml.
std::string_view systemDescription() { return {kSystemXml, sizeof kSystemXml - 1}; }
// Same construction as systemDescription. The size this reports is the one a caller should pass to
// localUrl, so that the URL's length field matches the bytes the port serves from address 0.
std::string_view interfaceDescription() { return {kInterfaceXml, sizeof kInterfaceXml - 1}; }

// Builds the URL that points a GenApi reader at a document held in the port itself. The address
// field is always zero, because the document is served starting at port address 0. The caller
// supplies both the file name and the byte count; nothing here checks that they belong to the same
// document.
std::string localUrl(const char *fileName, size_t documentBytes) {
    // The length is written in decimal digits; the port answers address 0 with
    // the whole document for any larger size too, so readers that take the
    // field as hexadecimal get the document as well.
    char url[512];
    std::snprintf(url, sizeof url, "local://%s;%04X;%zu", fileName, 0u, documentBytes);
    // The returned std::string is built from the array, so nothing refers to the stack buffer
    // after the return.
    return url;
}

}  // namespace gige
