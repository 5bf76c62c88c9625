#!/usr/bin/env python3
"""Writes the small seed corpus of the Exif fuzz targets (run from this folder)."""
import os
import struct


def block(big, thumb=b"\xff\xd8\xff\xd9"):
    e = ">" if big else "<"
    entries0 = []  # (tag, type, count, value bytes)
    entries0.append((0x010F, 2, 6, b"Maker\0"))           # ASCII out of line
    entries0.append((0x0112, 3, 1, struct.pack(e + "H", 6) + b"\0\0"))
    entries0.append((0x011A, 5, 1, struct.pack(e + "II", 72, 1)))
    entries0.append((0x013B, 2, 3, b"Me\0\0"))
    entries0.append((0x0100, 4, 1, struct.pack(e + "I", 640)))
    entries0.append((0x0101, 3, 1, struct.pack(e + "H", 480) + b"\0\0"))
    exif = [(0x9000, 7, 4, b"0221"), (0xA002, 3, 1, struct.pack(e + "H", 640) + b"\0\0"),
            (0x9204, 10, 1, struct.pack(e + "ii", -1, 3)), (0x9201, 9, 1, struct.pack(e + "i", -7)),
            (0x927C, 7, 9, b"MAKERNOTE")]
    gps = [(0x0000, 1, 4, b"\2\2\0\0"), (0x0002, 5, 3, struct.pack(e + "6I", 48, 1, 51, 1, 2400, 100))]
    ifd1 = [(0x0103, 3, 1, struct.pack(e + "H", 6) + b"\0\0")]

    def dirsize(ents):
        return 6 + 12 * len(ents) + sum(len(v) for _, _, _, v in ents if len(v) > 4)

    n0 = len(entries0) + 2
    ifd0_at = 8
    ifd1_at = ifd0_at + dirsize(entries0) + 24
    exif_at = ifd1_at + dirsize(ifd1) + 24
    gps_at = exif_at + dirsize(exif)
    thumb_at = gps_at + dirsize(gps)
    entries0 += [(0x8769, 4, 1, struct.pack(e + "I", exif_at)), (0x8825, 4, 1, struct.pack(e + "I", gps_at))]
    ifd1 += [(0x0201, 4, 1, struct.pack(e + "I", thumb_at)), (0x0202, 4, 1, struct.pack(e + "I", len(thumb)))]
    assert len(entries0) == n0

    def write(at, ents, nxt):
        data_at = at + 6 + 12 * len(ents)
        d = struct.pack(e + "H", len(ents))
        extra = b""
        for tag, typ, cnt, val in ents:
            if len(val) > 4:
                d += struct.pack(e + "HHII", tag, typ, cnt, data_at + len(extra))
                extra += val
            else:
                d += struct.pack(e + "HHI", tag, typ, cnt) + val
        return d + struct.pack(e + "I", nxt) + extra

    out = b"Exif\0\0" + (b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8)
    out += write(ifd0_at, entries0, ifd1_at)
    assert len(out) - 6 == ifd1_at
    out += write(ifd1_at, ifd1, 0)
    assert len(out) - 6 == exif_at
    out += write(exif_at, exif, 0) + write(gps_at, gps, 0)
    assert len(out) - 6 == thumb_at
    return out + thumb


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(app1s, fill=False):
    out = b"\xff\xd8" + segment(0xE0, b"JFIF\0\1\1\0\0\1\0\1\0\0")
    for p in app1s:
        out += (b"\xff\xff" if fill else b"") + segment(0xE1, p)
    out += segment(0xDB, bytes(65)) + segment(0xC0, b"\x08\x00\x10\x00\x10\x01\x01\x11\x00")
    out += b"\xff\xd0" + segment(0xC4, bytes(20))
    return out + b"\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00" + b"\x12\xff\x00\x34\xff\xd9"


def put(folder, name, data):
    os.makedirs(os.path.join("corpus", folder), exist_ok=True)
    with open(os.path.join("corpus", folder, name), "wb") as f:
        f.write(data)


ii, mm = block(False), block(True)
for target in ("load_from_stream", "exif_info", "save_exif"):
    put(target, "block_ii", ii)
    put(target, "block_mm", mm)
    put(target, "block_min", b"Exif\0\0II*\0\x08\0\0\0" + b"\1\0\x12\x01\3\0\1\0\0\0\6\0\0\0" + bytes(8))
put("read_jpeg_segments", "two_app1", jpeg([ii, b"http://ns.adobe.com/xap/1.0/\0<x/>"], fill=True))
put("read_jpeg_segments", "mm", jpeg([mm]))
put("read_jpeg_segments", "no_app1", jpeg([]))
put("replace_jpeg_segment", "short_payload", struct.pack("<H", 40) + ii[:40] + jpeg([mm]))
put("replace_jpeg_segment", "split_payload", struct.pack("<H", 0x8000 | 20) + bytes(range(20)) + jpeg([ii, ii]))
put("replace_jpeg_segment", "empty_payload", struct.pack("<H", 0) + jpeg([ii], fill=True))
