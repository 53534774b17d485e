#!/usr/bin/python3
"""Compound binary files (legacy office containers) for the reader's tests.

  compound_files.py make <folder>       writes every fixture into the folder
  compound_files.py olefile <file>...   prints what olefile reads from each
                                        file, one JSON object per line

The fixtures are built here byte by byte with struct, so nothing binary is
checked in. A few are well-formed documents; the others are broken on
purpose the way a hostile file would be (looping chains, impossible counts
and sizes), and the reader must give up on them promptly.
"""

import json
import os
import struct
import sys

ENDOFCHAIN = 0xFFFFFFFE
FREESECT = 0xFFFFFFFF
FATSECT = 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF
SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")
SUMMARY_FMTID = bytes.fromhex("E0859FF2F94F6810AB9108002B27B3D9")
OTHER_FMTID = bytes.fromhex("02D5CDD59C2E1B10939708002B2CF9AE")
SUMMARY_NAME = "\x05SummaryInformation"

ROOT_TIME = 133444736000000000   # 2023-11-14 22:13:20 UTC
SAVE_TIME = 132444736000000000   # 2020-09-13 12:26:40 UTC


def utf16_name(name):
    raw = (name + "\0").encode("utf-16-le")
    return raw.ljust(64, b"\0"), len(raw)


def dir_entry(name, kind, start, size, child=NOSTREAM, right=NOSTREAM, mtime=0, major=3):
    raw, length = utf16_name(name)
    entry = raw + struct.pack("<HBB", length, kind, 1)
    entry += struct.pack("<III", NOSTREAM, right, child)
    entry += bytes(16) + struct.pack("<I", 0)
    entry += struct.pack("<QQ", 0, mtime)
    entry += struct.pack("<I", start)
    if major == 3:
        entry += struct.pack("<II", size, 0)
    else:
        entry += struct.pack("<Q", size)
    assert len(entry) == 128
    return entry


def property_set(properties):
    """A property set: size, count, (id, offset) pairs, then typed values."""
    count = len(properties)
    offset = 8 + 8 * count
    table = b""
    values = b""
    for pid, value in properties:
        table += struct.pack("<II", pid, offset + len(values))
        values += value
    body = table + values
    return struct.pack("<II", 8 + len(body), count) + body


def filetime_value(value, vtype=64, padding=0):
    return struct.pack("<HHQ", vtype, padding, value)


def codepage_value():
    return struct.pack("<HHhH", 2, 0, 1252, 0)


def summary_stream(save_time=SAVE_TIME, fmtid=SUMMARY_FMTID, bom=b"\xFE\xFF", vtype=64, padding=0,
                   pad_to=0):
    props = [(1, codepage_value()), (13, filetime_value(save_time, vtype, padding))]
    pset = property_set(props)
    head = bom + struct.pack("<HI", 0, 0x00020006) + bytes(16) + struct.pack("<I", 1)
    head += fmtid + struct.pack("<I", 48)
    data = head + pset
    return data.ljust(pad_to, b"\0")


def summary_stream_two_sets():
    """The last-save time only in the second set, read from its own offset."""
    first = property_set([(1, codepage_value())])
    second = property_set([(1, codepage_value()), (13, filetime_value(SAVE_TIME))])
    head_size = 68
    head = b"\xFE\xFF" + struct.pack("<HI", 0, 0x00020006) + bytes(16) + struct.pack("<I", 2)
    head += SUMMARY_FMTID + struct.pack("<I", head_size)
    head += OTHER_FMTID + struct.pack("<I", head_size + len(first) + 4)
    return head + first + bytes(4) + second


class Builder:
    """Lays out a well-formed compound file; fixtures then break it."""

    def __init__(self, major=3, root_time=ROOT_TIME):
        self.major = major
        self.sector_size = 512 if major == 3 else 4096
        self.root_time = root_time
        self.streams = []  # (name, bytes)

    def add(self, name, data):
        self.streams.append((name, data))
        return self

    def build(self):
        ss = self.sector_size
        per_sector = ss // 4
        mini = [(n, d) for n, d in self.streams if len(d) < 4096]
        big = [(n, d) for n, d in self.streams if len(d) >= 4096]

        # Mini stream: each small stream in 64-byte mini sectors.
        minifat = []
        ministream = b""
        mini_start = {}
        for name, data in mini:
            count = max(1, (len(data) + 63) // 64)
            first = len(minifat)
            mini_start[name] = first
            for i in range(count):
                minifat.append(first + i + 1 if i + 1 < count else ENDOFCHAIN)
            ministream += data.ljust(count * 64, b"\0")

        entries_per_dir = ss // 128
        dir_count = (1 + len(self.streams) + entries_per_dir - 1) // entries_per_dir
        minifat_count = (len(minifat) + per_sector - 1) // per_sector
        ministream_count = (len(ministream) + ss - 1) // ss
        big_counts = [(len(d) + ss - 1) // ss for _, d in big]
        data_sectors = dir_count + minifat_count + ministream_count + sum(big_counts)
        fat_count = 1
        while fat_count * per_sector < fat_count + data_sectors:
            fat_count += 1

        fat = []
        sectors = []

        def allocate(count, payload):
            first = len(fat)
            for i in range(count):
                fat.append(first + i + 1 if i + 1 < count else ENDOFCHAIN)
            payload = payload.ljust(count * ss, b"\0")
            for i in range(count):
                sectors.append(payload[i * ss:(i + 1) * ss])
            return first

        fat.extend([FATSECT] * fat_count)
        sectors.extend([None] * fat_count)
        self.dir_start = len(fat)
        dir_placeholder = allocate(dir_count, b"")
        minifat_start = allocate(minifat_count, b"".join(struct.pack("<I", v) for v in minifat).ljust(
            minifat_count * ss, b"\xFF")) if minifat_count else ENDOFCHAIN
        ministream_start = allocate(ministream_count, ministream) if ministream_count else ENDOFCHAIN
        big_start = {}
        for (name, data), count in zip(big, big_counts):
            big_start[name] = allocate(count, data)

        entries = [dir_entry("Root Entry", 5, ministream_start, len(ministream),
                             child=1 if self.streams else NOSTREAM, mtime=self.root_time, major=self.major)]
        for index, (name, data) in enumerate(self.streams):
            start = mini_start[name] if len(data) < 4096 else big_start[name]
            right = index + 2 if index + 1 < len(self.streams) else NOSTREAM
            entries.append(dir_entry(name, 2, start, len(data), right=right, major=self.major))
        directory = b"".join(entries).ljust(dir_count * ss, b"\0")
        for i in range(dir_count):
            sectors[dir_placeholder + i] = directory[i * ss:(i + 1) * ss]

        fat_bytes = b"".join(struct.pack("<I", v) for v in fat).ljust(fat_count * ss, b"\xFF")
        for i in range(fat_count):
            sectors[i] = fat_bytes[i * ss:(i + 1) * ss]

        difat = list(range(fat_count)) + [FREESECT] * (109 - fat_count)
        header = SIGNATURE + bytes(16)
        header += struct.pack("<HHHHH", 0x3E, self.major, 0xFFFE, 9 if self.major == 3 else 12, 6)
        header += bytes(6)
        header += struct.pack("<IIIII", 0 if self.major == 3 else dir_count, fat_count, self.dir_start, 0, 4096)
        header += struct.pack("<II", minifat_start, minifat_count)
        header += struct.pack("<II", ENDOFCHAIN, 0)
        header += b"".join(struct.pack("<I", v) for v in difat)
        assert len(header) == 512
        header = header.ljust(ss, b"\0")

        self.fat = fat
        self.minifat_start = minifat_start
        self.ministream_start = ministream_start
        self.big_start = big_start
        return bytearray(header + b"".join(sectors))


def sector_offset(builder, sector):
    return (sector + 1) * builder.sector_size


def set_fat(data, builder, index, value):
    struct.pack_into("<I", data, sector_offset(builder, 0) + 4 * index, value)


def dir_entry_offset(builder, index):
    return sector_offset(builder, builder.dir_start) + 128 * index


def fixtures():
    out = {}

    # Header, one FAT sector and one directory sector: the smallest file.
    minimal = Builder(3).build()
    assert len(minimal) == 1536
    out["v3_minimal"] = minimal
    out["v3_cut_short"] = minimal[:1535]
    out["v4_minimal"] = Builder(4).build()

    out["v3_summary_mini"] = Builder(3).add(SUMMARY_NAME, summary_stream()).build()
    out["v4_summary_mini"] = Builder(4).add(SUMMARY_NAME, summary_stream()).build()
    out["v3_summary_regular"] = Builder(3).add(SUMMARY_NAME, summary_stream(pad_to=5000)).build()
    out["v3_summary_two_sets"] = Builder(3).add(SUMMARY_NAME, summary_stream_two_sets()).build()
    out["v3_summary_other_stream_first"] = (
        Builder(3).add("WordDocument", b"w" * 100).add(SUMMARY_NAME, summary_stream()).build())

    out["v3_summary_other_fmtid"] = Builder(3).add(SUMMARY_NAME, summary_stream(fmtid=OTHER_FMTID)).build()
    out["v3_summary_type_65"] = Builder(3).add(SUMMARY_NAME, summary_stream(vtype=65)).build()
    out["v3_summary_padding"] = Builder(3).add(SUMMARY_NAME, summary_stream(padding=1)).build()
    out["v3_summary_bom_fffe"] = Builder(3).add(SUMMARY_NAME, summary_stream(bom=b"\xFF\xFE")).build()
    out["v3_summary_time_zero"] = Builder(3).add(SUMMARY_NAME, summary_stream(save_time=0)).build()

    # ---- Broken on purpose ----------------------------------------------------
    # An MSAT sector that names itself as the next one, with the largest
    # count, full of entries that point at real sectors.
    b = Builder(3)
    data = b.build() + bytearray(512)
    msat_sector = len(data) // 512 - 2
    struct.pack_into("<II", data, 68, msat_sector, 0xFFFFFFFF)
    entries = b"".join(struct.pack("<I", 0) for _ in range(127)) + struct.pack("<I", msat_sector)
    data[sector_offset(b, msat_sector):sector_offset(b, msat_sector) + 512] = entries
    out["bad_msat_self_loop"] = data

    # The SSAT chain loops on itself and the header claims 2^32-1 sectors.
    b = Builder(3).add(SUMMARY_NAME, summary_stream())
    data = b.build()
    set_fat(data, b, b.minifat_start, b.minifat_start)
    struct.pack_into("<I", data, 64, 0xFFFFFFFF)
    out["bad_ssat_self_loop"] = data

    # The directory chain comes back to its first sector.
    b = Builder(3)
    data = b.build()
    set_fat(data, b, b.dir_start, b.dir_start)
    out["bad_dir_loop"] = data

    # A regular stream whose chain loops before reaching its size.
    b = Builder(3).add(SUMMARY_NAME, summary_stream(pad_to=5000))
    data = b.build()
    start = b.big_start[SUMMARY_NAME]
    set_fat(data, b, start + 1, start)
    out["bad_stream_loop"] = data

    # A mini stream whose chain loops.
    b = Builder(3).add(SUMMARY_NAME, summary_stream(pad_to=300))
    data = b.build()
    minifat_offset = sector_offset(b, b.minifat_start)
    struct.pack_into("<I", data, minifat_offset + 4 * 1, 0)
    out["bad_mini_loop"] = data

    # Stream sizes far beyond the file: 4 GiB in version 3, 2^64 - 16 in 4.
    b = Builder(3).add(SUMMARY_NAME, summary_stream())
    data = b.build()
    struct.pack_into("<I", data, dir_entry_offset(b, 1) + 120, 0xFFFFFFF0)
    out["bad_v3_huge_stream"] = data
    b = Builder(4).add(SUMMARY_NAME, summary_stream())
    data = b.build()
    struct.pack_into("<Q", data, dir_entry_offset(b, 1) + 120, 0xFFFFFFFFFFFFFFF0)
    out["bad_v4_huge_stream"] = data
    # The root's stream is the container of the small streams.
    b = Builder(4).add(SUMMARY_NAME, summary_stream())
    data = b.build()
    struct.pack_into("<Q", data, dir_entry_offset(b, 0) + 120, 0xFFFFFFFFFFFFFFF0)
    out["bad_v4_huge_root"] = data

    # Name lengths beyond the 64-byte name field.
    b = Builder(3).add(SUMMARY_NAME, summary_stream())
    data = b.build()
    struct.pack_into("<H", data, dir_entry_offset(b, 0) + 64, 0xFFFF)
    struct.pack_into("<H", data, dir_entry_offset(b, 1) + 64, 0xFFFF)
    out["odd_long_names"] = data

    # Counts of SAT sectors the master table cannot hold.
    data = bytearray(minimal)
    struct.pack_into("<I", data, 44, 0xFFFFFFFF)
    out["bad_sat_count"] = data

    return out


def make(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(folder, name + ".cfb"), "wb") as f:
            f.write(bytes(data))


def utc_text(value):
    if not hasattr(value, "strftime"):
        return None
    return value.strftime("%Y-%m-%dT%H:%M:%SZ")


def read_with_olefile(paths):
    import olefile
    for path in paths:
        result = {"file": os.path.basename(path), "loads": False, "root": None, "saved": None}
        try:
            ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
            result["loads"] = True
            result["root"] = utc_text(ole.root.getmtime())
            if ole.exists(SUMMARY_NAME):
                result["saved"] = utc_text(ole.get_metadata().last_saved_time)
            ole.close()
        except Exception as error:  # olefile reports broken files by raising
            result["error"] = str(error)
        print(json.dumps(result))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "olefile":
        read_with_olefile(sys.argv[2:])
    else:
        sys.exit(__doc__)
