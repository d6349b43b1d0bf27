#!/usr/bin/python3
"""Checks that everything a release shows its version in shows the one version number of the root
CMakeLists.txt: the version resource of every shipped binary (read from the release zip, whose name
carries the version too) and of the setup program, the client's About box line and the version label
the skin generator painted.

    check_versions.py ROOT RELEASE_DIR SKIN_EXPECTED_JSON
"""
import json
import os
import re
import struct
import sys
import zipfile

# Every binary the suite ships, as cmake/version.cmake gives each its version resource.
SHIPPED = ["Tavvix_TW3.exe", "OndraDll.dll", "Crelink.dll", "Kemdo.dll", "Instavel.exe", "devcon.exe",
           "OndraHid_0.sys", "OndraMouFiltr_0.sys"]
RT_DIALOG, RT_VERSION = 5, 16
ABOUT_DIALOG = 100

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def project_version(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"^project\(\s*tw3\s+VERSION\s+([0-9.]+)", f.read(), re.M)
    return m.group(1)


def resources(image):
    """{(type id, name id): bytes} of a PE image's resource tree (first language of each)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, _ = struct.unpack_from("<II", image, directories + 2 * 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", image, table + 40 * i + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("RVA %#x outside every section" % rva)

    if rsrc_rva == 0:
        return {}
    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", image, base + at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", image, base + at + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, names in entries(0):
        for name_id, languages in entries(names & 0x7FFFFFFF):
            _, data = next(entries(languages & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", image, base + data)
            found[(type_id, name_id)] = image[offset(rva):offset(rva) + size]
    return found


def version_info(image):
    """(file version, product version, {string: value}) of the image's version resource."""
    data = next((v for (t, _), v in resources(image).items() if t == RT_VERSION), None)
    if data is None:
        return None

    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = at + length
        p = at + 6
        key_end = p
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[p:key_end].decode("utf-16-le")
        p = (key_end + 2 + 3) & ~3
        if kind == 1:  # text: read up to its terminator, whatever the length field counts
            value_end = p
            while value_length and value_end < end and data[value_end:value_end + 2] != b"\0\0":
                value_end += 2
            value = data[p:value_end].decode("utf-16-le")
            p = value_end + 2 if value_length else p
        else:
            value = data[p:p + value_length]
            p += value_length
        p = (p + 3) & ~3
        children = []
        while p < end:
            child, p = block(p)
            children.append(child)
            p = (p + 3) & ~3
        return (key, value, children), end

    (_, fixed, children), _ = block(0)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError("no fixed file information")
    quad = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for key, _, tables in children:
        if key == "StringFileInfo":
            for _, _, values in tables:
                strings.update({k: v for k, v, _ in values})
    return quad(file_ms, file_ls), quad(product_ms, product_ls), strings


def check_binary(name, image, version, quad):
    try:
        info = version_info(image)
    except (ValueError, struct.error) as e:
        check(False, "%s: its version resource cannot be read (%s)" % (name, e))
        return
    if not info:
        check(False, "%s has a version resource" % name)
        return
    file_quad, product_quad, strings = info
    said = (file_quad, product_quad, strings.get("FileVersion"), strings.get("ProductVersion"),
            strings.get("OriginalFilename"))
    check(said == (quad, quad, version, version, name),
          "%s says version %s (file %s, product %s, texts %s / %s, file name %s)" % (
              name, version, ".".join(map(str, file_quad)), ".".join(map(str, product_quad)), said[2], said[3],
              said[4]))


def main():
    root, release, expected_path = sys.argv[1:4]
    version = project_version(root)
    parts = [int(p) for p in version.split(".")]
    quad = tuple((parts + [0, 0, 0])[:4])
    print("version %s" % version)

    zip_path = os.path.join(release, "Tavvix_TW3_%s.zip" % version)
    check(os.path.isfile(zip_path), "the release zip is named after the version: %s" % os.path.basename(zip_path))
    if os.path.isfile(zip_path):
        with zipfile.ZipFile(zip_path) as z:
            by_name = {os.path.basename(n): n for n in z.namelist()}
            for name in SHIPPED:
                if name in by_name:
                    check_binary(name, z.read(by_name[name]), version, quad)
                else:
                    check(False, "the zip holds %s" % name)
            if "Tavvix_TW3.exe" in by_name:
                client = resources(z.read(by_name["Tavvix_TW3.exe"]))
                about = client.get((RT_DIALOG, ABOUT_DIALOG), b"")
                line = ("Vornel游戏键盘驱动 - QM70 V%s\0" % version).encode("utf-16-le")
                check(line in about, "the About box's line reads \u201cVornel游戏键盘驱动 - QM70 V%s\u201d" % version)

    setup = os.path.join(release, "Tavvix_TW3_Setup.exe")
    if os.path.isfile(setup):
        with open(setup, "rb") as f:
            check_binary("Tavvix_TW3_Setup.exe", f.read(), version, quad)
    else:
        check(False, "the release holds Tavvix_TW3_Setup.exe")

    with open(expected_path, encoding="utf-8") as f:
        label = next(c for c in json.load(f)["Main"]["controls"] if c["key"] == "VORNEL_VER")
    check(label.get("legend") == "DRIVER VERSION V" + version,
          "the skin's version label shows \u201cDRIVER VERSION V%s\u201d (painted: %s)" % (version, label.get("legend")))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
