#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (corpus/<target>/) from the layouts of the standards and formats.

Run from anywhere: python3 tests/fuzz/make_seeds.py. The files it writes are committed; rerun it after
changing a layout here. Every seed is a well-formed example, so fuzzing starts past the first checks.
"""
import io
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- GVCP (GigE Vision 2.x, section 15): 8-byte acknowledge header: status, answer, length, ack id ----
def ack(status, answer, payload, ack_id=1):
    return struct.pack(">HHHH", status, answer, len(payload), ack_id) + payload


def gvcp_seed(request_id, expected, needed, memory, address, datagram):
    # The target's own prefix (host order): request id, expected answer, bytes needed, memory flag, address.
    return struct.pack("<HHHBI", request_id, expected, needed, memory, address) + datagram


def discovery_record():
    r = bytearray(248)
    struct.pack_into(">HHI", r, 0, 2, 0, 0x80000001)     # version 2.0, device mode (big-endian)
    struct.pack_into(">HI", r, 10, 0x0251, 0x53000001)    # MAC 02:51:53:00:00:01
    struct.pack_into(">II", r, 16, 7, 6)                  # IP configuration options, current
    struct.pack_into(">I", r, 36, 0xA9FE0A02)             # 169.254.10.2
    struct.pack_into(">I", r, 52, 0xFFFF0000)
    for off, text in ((72, b"Quillon"), (104, b"QS-Emulator"), (136, b"1.0.0"), (216, b"QSEMU0001")):
        r[off:off + len(text)] = text
    return bytes(r)


def event_entry(event_id, block_id, timestamp):
    return struct.pack(">HHHHQ", 0, event_id, 0, block_id, timestamp)


def gvcp():
    t = "gvcp_fuzz"
    write(t, "readreg_ack", gvcp_seed(1, 0x0081, 4, 0, 0, ack(0, 0x0081, struct.pack(">I", 0x00020000))))
    write(t, "writereg_ack", gvcp_seed(1, 0x0083, 4, 0, 0, ack(0, 0x0083, struct.pack(">HH", 0, 1))))
    mem = struct.pack(">I", 0x200) + b"Local:camera.xml"
    write(t, "readmem_ack", gvcp_seed(1, 0x0085, len(mem), 1, 0x200, ack(0, 0x0085, mem)))
    write(t, "pending_ack", gvcp_seed(1, 0x0081, 4, 0, 0, ack(0, 0x0089, struct.pack(">HH", 0, 2000))))
    write(t, "status_access_denied", gvcp_seed(1, 0x0081, 4, 0, 0, ack(0x8006, 0x0081, b"")))
    write(t, "discovery_ack", gvcp_seed(1, 0x0003, 248, 0, 0, ack(0, 0x0003, discovery_record())))
    entries = event_entry(0x9001, 5, 123456789) + event_entry(0x9002, 6, 123456999)
    write(t, "event", gvcp_seed(0, 0, 0, 0, 0, struct.pack(">BBHHH", 0x42, 0x01, 0x00C0, len(entries), 5) + entries))
    data = event_entry(0x9001, 7, 42) + b"\x01\x02\x03\x04"
    write(t, "eventdata", gvcp_seed(0, 0, 0, 0, 0, struct.pack(">BBHHH", 0x42, 0x01, 0x00C2, len(data), 6) + data))
    extended = struct.pack(">HHHHQQ", 0, 0x9001, 0, 0, 0x100000001, 99)
    write(t, "event_extended", gvcp_seed(0, 0, 0, 0, 0,
                                         struct.pack(">BBHHH", 0x42, 0x19, 0x00C0, len(extended), 8) + extended))


# ---- GVSP (GigE Vision, section 24): 8-byte header: status, block id (16), format, packet id (24) ----
def gvsp(block, fmt, packet, payload, extended=False):
    if extended:
        return struct.pack(">HHBBH", 0, 0, 0x80 | fmt, 0, 0) + struct.pack(">QI", block, packet) + payload
    return struct.pack(">HHB", 0, block, fmt) + packet.to_bytes(3, "big") + payload


def leader(width, height, pixel_format=0x01080001, timestamp=0x0102030405060708):
    return struct.pack(">HHQIIIIIHH", 0, 1, timestamp, pixel_format, width, height, 0, 0, 0, 0)


def trailer(height):
    return struct.pack(">HHI", 0, 1, height)


def stream_seed(packet_index, resend, buffers, buffer_size, datagrams):
    out = struct.pack("<BBBH", packet_index, resend, buffers, buffer_size)
    for d in datagrams:
        out += struct.pack("<H", len(d)) + d
    return out


def gvsp_stream():
    t = "gvsp_stream_fuzz"
    w, h = 40, 25  # 1000 bytes of Mono8: one payload packet of 1464 with 1500-byte packets
    pixels = bytes((x + y) & 0xFF for y in range(h) for x in range(w))
    frame = [gvsp(1, 1, 0, leader(w, h)), gvsp(1, 3, 1, pixels), gvsp(1, 2, 2, trailer(h))]
    write(t, "one_frame", stream_seed(2, 0, 2, 1000, frame))
    # 576-byte packets: 540 payload bytes each, two payload packets, the second missing with resends on.
    lost = [gvsp(2, 1, 0, leader(w, h)), gvsp(2, 3, 1, pixels[:540]), gvsp(2, 2, 3, trailer(h))]
    write(t, "missing_packet_resend", stream_seed(0, 1, 1, 1000, lost))
    ext = [gvsp(3, 1, 0, leader(w, h), True), gvsp(3, 3, 1, pixels, True), gvsp(3, 2, 2, trailer(h), True)]
    write(t, "extended_ids", stream_seed(2, 0, 1, 1000, ext))
    big = [gvsp(4, 1, 0, leader(w, h * 4)), gvsp(4, 3, 1, pixels * 4), gvsp(4, 2, 2, trailer(h * 4))]
    write(t, "frame_larger_than_buffer", stream_seed(2, 0, 1, 1000, big))


# ---- GenICam description files (GenApi schema 1.1) ----
DESCRIPTION = b"""<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Seed" VendorName="Quillon" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Width</pFeature><pFeature>PixelFormat</pFeature><pFeature>Gain</pFeature></Category>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><pMax>WidthMax</pMax><Inc>4</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntSwissKnife Name="WidthMax"><pVariable Name="S">Sensor</pVariable><Formula>S-(S%4)</Formula></IntSwissKnife>
  <Integer Name="Sensor"><Value>1280</Value></Integer>
  <Enumeration Name="PixelFormat"><EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="Mono16"><Value>0x01100007</Value></EnumEntry><pValue>PfReg</pValue></Enumeration>
  <MaskedIntReg Name="PfReg"><Address>0x14</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <LSB>31</LSB><MSB>0</MSB><Endianess>BigEndian</Endianess></MaskedIntReg>
  <Float Name="Gain"><pValue>GainReg</pValue><Min>0</Min><Max>24</Max></Float>
  <FloatReg Name="GainReg"><Address>0x18</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess></FloatReg>
  <StructReg Comment="Flags"><Address>0x1C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess><StructEntry Name="FlagA"><Bit>0</Bit></StructEntry>
    <StructEntry Name="FlagB"><LSB>15</LSB><MSB>8</MSB></StructEntry></StructReg>
  <Command Name="Start"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg"><Address>0x20</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess></IntReg>
  <StringReg Name="Name"><Address>0x40</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <Port Name="Device"/>
</RegisterDescription>
"""


def description():
    t = "description_fuzz"
    write(t, "utf8", DESCRIPTION)
    write(t, "utf16le_bom", b"\xff\xfe" + DESCRIPTION.decode().encode("utf-16-le"))
    latin = DESCRIPTION.replace(b'encoding="utf-8"', b'encoding="ISO-8859-1"').replace(b'Comment="Flags"',
                                                                                     b'Comment="Gr\xfcn"')
    write(t, "latin1", latin)


def zip_of(name, text, method):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        # A fixed date keeps the seeds the same from run to run.
        z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), text, compress_type=method)
    return out.getvalue()


def zipped(name, text):
    return zip_of(name, text, zipfile.ZIP_DEFLATED)


def zip_seeds():
    write("zip_fuzz", "description_zip", zipped("camera.xml", DESCRIPTION))
    write("zip_fuzz", "stored_zip", zipfile_stored("camera.xml", DESCRIPTION))


def zipfile_stored(name, text):
    return zip_of(name, text, zipfile.ZIP_STORED)


# ---- The device's description URL (GigE Vision bootstrap 0x0200, GenICam "Local:" form) ----
def url_region(url):
    raw = url.encode()
    return raw + b"\x00" * (512 - len(raw))


def device_url():
    t = "device_url_fuzz"
    write(t, "local_xml", url_region("Local:camera.xml;10000;%X" % len(DESCRIPTION)) + DESCRIPTION)
    z = zipped("camera.xml", DESCRIPTION)
    write(t, "local_zip", url_region("local:///Camera.ZIP;0x10000;%x?SchemaVersion=1.1.0" % len(z)) + z)
    write(t, "blanks_in_fields", url_region(" Local: camera.xml ; 10000 ; %X " % len(DESCRIPTION)) + DESCRIPTION)


# ---- Formulas (GenICam SwissKnife grammar) ----
def formula():
    t = "formula_fuzz"
    for i, f in enumerate([b"A*2+(X>1 ? 1 : 0)", b"CEIL(AK)+FLOOR(-X)+ROUND(X,1)", b"FROM/0.1\x00TO*0.1",
                           b"(A&0xFF)<<2|~A^5", b"SEL=SEL.Hi ? 1 : SEL.Lo/2", b"SQRT(X)**2+LN(E)+COS(PI)",
                           b"A%3 = 2 && X<>0 || BIG", b"TRUNC(FROM*1.5)\x00TO/1.5"]):
        write(t, "formula%d" % i, f)


# ---- USB3 Vision descriptors (USB 3.2 chapter 9, USB3 Vision 1.x section 3) ----
def u3v_descriptors():
    device = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0300, 0xEF, 0x02, 0x01, 9, 0x1209, 0x0003, 0x0100, 1, 2, 3, 1)

    def interface(number, sub_protocol, endpoints):
        return struct.pack("<BBBBBBBBB", 9, 4, number, 0, endpoints, 0xEF, 0x05, sub_protocol, 0)

    def endpoint(address, attributes=2, size=1024):
        return struct.pack("<BBBBHB", 7, 5, address, attributes, size, 0) + struct.pack("<BBBBH", 6, 0x30, 15, 0, 0)

    camera = struct.pack("<BBBHIBBBB", 20, 0x24, 1, 0x0100, 0x000F, 0, 0, 0, 0) + b"\x00" * 7
    body = (interface(0, 0, 2) + camera + endpoint(0x01) + endpoint(0x81) +
            interface(1, 1, 1) + endpoint(0x82) +
            interface(2, 2, 1) + endpoint(0x83))
    config = struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), 3, 1, 0, 0x80, 50) + body
    caps = struct.pack("<BBBI", 7, 0x10, 2, 2) + struct.pack("<BBBBHBBH", 10, 0x10, 3, 0, 0x0E, 1, 0x0A, 0x07FF)
    bos = struct.pack("<BBHB", 5, 0x0F, 5 + len(caps), 2) + caps

    def seed(d, c, b):
        return struct.pack("<H", len(d)) + d + struct.pack("<H", len(c)) + c + b

    write("u3v_descriptor_fuzz", "camera", seed(device, config, bos))
    write("u3v_descriptor_fuzz", "usb2_no_bos", seed(device[:2] + struct.pack("<H", 0x0210) + device[4:], config, b""))


# ---- U3VCP (USB3 Vision section 5): "U3VC" prefix, status, command, length, request id ----
def u3v_ack(status, command, payload, request_id=1):
    return struct.pack("<IHHHH", 0x43563355, status, command, len(payload), request_id) + payload


def u3vcp():
    t = "u3vcp_fuzz"

    def seed(write_flag, length, plans):
        out = struct.pack("<BH", write_flag, length)
        for keeps_id, raw in plans:
            out += struct.pack("<BH", keeps_id, len(raw)) + raw
        return out

    write(t, "readmem_ack", seed(0, 16, [(1, u3v_ack(0, 0x0801, bytes(range(16))))]))
    write(t, "pending_then_readmem", seed(0, 8, [(1, u3v_ack(0, 0x0805, struct.pack("<HH", 0, 50))),
                                                 (1, u3v_ack(0, 0x0801, b"ABCDEFGH"))]))
    write(t, "writemem_ack", seed(1, 8, [(1, u3v_ack(0, 0x0803, struct.pack("<HH", 0, 8)))]))
    write(t, "status_invalid_address", seed(0, 8, [(1, u3v_ack(0x8003, 0x0801, b""))]))
    write(t, "stale_id", seed(0, 4, [(0, u3v_ack(0, 0x0801, b"\xee" * 4, 0x7777)), (1, u3v_ack(0, 0x0801, b"1234"))]))


# ---- USB3 Vision stream (section 5.5): leader "U3VL", payload transfers, trailer "U3VT" ----
def u3v_stream():
    t = "u3v_stream_fuzz"
    payload = 4096
    lead = struct.pack("<IHHQHHQIIIIIHH", 0x4C563355, 0, 52, 1, 0, 1, 0x1122334455667788, 0x01080001, 64, 64,
                       0, 0, 0, 0)
    trail = struct.pack("<IHHQHHQI", 0x54563355, 0, 32, 1, 0, 0, payload, 64)
    data = bytes((i * 13) & 0xFF for i in range(payload))
    transfers = [lead] + [data[i:i + 1024] for i in range(0, payload, 1024)] + [trail]

    def seed(size, align, transfer_index, ts):
        out = struct.pack("<HBB", size, align, transfer_index)
        for x in ts:
            out += struct.pack("<H", len(x)) + x
        return out

    write(t, "one_image", seed(payload, 6, 1, transfers))
    write(t, "trailer_of_another_block", seed(payload, 6, 1, transfers[:-1] + [trail[:8] + struct.pack("<Q", 9) + trail[16:]]))


# ---- Profile files and key-store files ----
def fnv1a(data):
    h = 1469598103934665603
    for c in data:
        h ^= c
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def profile():
    t = "profile_fuzz"
    write(t, "options_ini", b"\x00" + b"[BUFFER_SIZE]\r\ndefault=4\r\n; a comment\r\n[USE_OLD_MAINTENANCE]\r\nEnable=0\r\n")
    write(t, "ini_without_final_newline", b"\x00[a]\nk = v with blanks\n[B]\nK=1")
    body = (b"quillon-key 1\nname :HKEY_CURRENT_USER%5CSoftware%5CKestrana%5CKestrana%5CKortoData\n"
            b"dword :GVCPTimeout 500\nstring :CTIFilePath :%2Fopt%2Fcti\nbinary :MTUOptimize :01000000\n")
    write(t, "key_file", b"\x01" + body + b"checksum %016X\n" % fnv1a(body))


if __name__ == "__main__":
    gvcp()
    gvsp_stream()
    description()
    zip_seeds()
    device_url()
    formula()
    u3v_descriptors()
    u3vcp()
    u3v_stream()
    profile()
