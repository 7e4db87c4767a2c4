#!/usr/bin/env python3
"""Makes a scaled copy of every photo in a folder and lists the metadata the copy lost or changed.

Each JPEG, TIFF, PSD, DNG and JPEG 2000 file under FOLDER is scaled to half its size by the copy command's
resize run (glimmerbench copyresize). exiftool then reads the source and the copy (-a -G1 -s):
a tag of the source that is missing from the copy, a tag whose value changed and a tag that is new
in the copy are listed, except those a scaled copy is meant to change (file facts, pixel size,
orientation, thumbnails and previews, where blocks lie). exiftool's validation warnings of the copy
that the source does not have are listed too.

usage: scripts/compare-scaled-copy-metadata.py [--glimmerbench PATH] FOLDER_OR_FILE...
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

PHOTO = re.compile(r"\.(jpe?g|tiff?|psd|dng|jp2|jpx|jpf)$", re.IGNORECASE)

# Groups and tags a scaled copy writes anew: the file, how its pixels are encoded, their size and
# orientation, thumbnails and previews of the old pixels, and where its blocks lie.
# JSON is what exiftool reads inside the JUMBF boxes (content credentials that sign the old bytes).
CHANGING_GROUPS = {"ExifTool", "System", "File", "Composite", "JFIF", "JFXX", "IFD1", "MPF0", "FlashPix",
                   "SPIFF", "Adobe", "JPEG-HDR", "JUMBF", "JSON"}
CHANGING_GROUP_PREFIXES = ("MPImage", "ICC")
CHANGING_TAGS = {"ImageWidth", "ImageHeight", "ImageLength", "ExifImageWidth", "ExifImageHeight",
                 "PixelXDimension", "PixelYDimension", "Orientation", "ThumbnailImage", "ThumbnailOffset",
                 "ThumbnailLength", "PhotoshopThumbnail", "ExifOffset", "GPSInfo", "InteropOffset",
                 "CurrentIPTCDigest", "StripOffsets", "StripByteCounts", "RowsPerStrip", "TileOffsets",
                 "TileByteCounts", "TileWidth", "TileLength", "Compression", "BitsPerSample",
                 "SamplesPerPixel", "PhotometricInterpretation", "PlanarConfiguration", "FocalPlaneXResolution",
                 "FocalPlaneYResolution", "SubfileType", "NewSubfileType", "JPEGTables", "Predictor",
                 "ExtraSamples", "SampleFormat", "FillOrder", "PreviewImage", "PreviewImageStart",
                 "PreviewImageLength", "YCbCrSubSampling",
                 # the name of the tool that wrote the XMP packet: a packet written anew names this one
                 "XMPToolkit",
                 # positions in the file, which follow where the copy puts what they point at
                 "OriginalDecisionDataOffset", "OtherImageStart", "OtherImageLength",
                 # georeferencing of the pixels (a JPEG 2000 file's GeoTIFF box), which follows their size
                 "PixelScale", "ModelTiePoint", "ModelTransform"}


# How a JPEG 2000 copy's writer encodes its code stream and names its file type.
JP2_STRUCTURE = {"Jpeg2000:MajorBrand", "Jpeg2000:MinorVersion", "Jpeg2000:CompatibleBrands",
                 "Jpeg2000:ColorSpecApproximation", "Jpeg2000:ColorSpecPrecedence"}


# The entries every JPEG's Exif data must have, which a JPEG copy gets where its source lacked them.
REQUIRED_IN_JPEG = {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit", "IFD0:YCbCrPositioning",
                    "ExifIFD:ExifVersion", "ExifIFD:ComponentsConfiguration", "ExifIFD:FlashpixVersion",
                    "ExifIFD:ColorSpace", "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"}


# The resolution every TIFF page must have, which a copy's page gets as 1/1 without a unit where its
# source page stated none.
REQUIRED_IN_TIFF = {"XResolution", "YResolution", "ResolutionUnit"}


def required_in_copy(copy, key, value):
    group, _, tag = key.partition(":")
    if copy.lower().endswith(".jpg"):
        return key in REQUIRED_IN_JPEG
    return copy.lower().endswith((".tif", ".tiff")) and group.startswith("IFD") and tag in REQUIRED_IN_TIFF and value == "1"


def may_change(key):
    group, _, tag = key.partition(":")
    if key == "File:Comment":  # the JPEG comment, which exiftool counts among the file facts
        return False
    return (group in CHANGING_GROUPS or group.startswith(CHANGING_GROUP_PREFIXES) or tag in CHANGING_TAGS
            or key in JP2_STRUCTURE)


def tags(path):
    out = subprocess.run(["exiftool", "-q", "-q", "-a", "-G1", "-s", "-n", "-args", "-m", path],
                         capture_output=True, text=True, errors="replace").stdout
    result = {}
    for line in out.splitlines():
        if not line.startswith("-") or "=" not in line:
            continue
        key, _, value = line[1:].partition("=")
        result[key] = result[key] + " | " + value if key in result else value
    return result


def warnings(path):
    out = subprocess.run(["exiftool", "-q", "-q", "-validate", "-warning", "-a", "-G1", "-s3", path],
                         capture_output=True, text=True, errors="replace").stdout
    # "ExifTool OK" and the count ("ExifTool 2 Warnings (1 minor)") are not warnings themselves. A
    # warning is the same whatever sizes it quotes and whether exiftool rates it minor (it rates
    # later warnings minor after some others).
    return {re.sub(r"\d+", "N", line.replace("[minor] ", "")) for line in out.splitlines()
            if line and line.split(" ", 1)[-1] != "OK" and " Warning" not in line}


def pixel_size(path):
    out = subprocess.run(["exiftool", "-q", "-q", "-s3", "-n", "-ImageWidth", "-ImageHeight", path],
                         capture_output=True, text=True).stdout
    numbers = [int(v) for v in out.split() if v.isdigit()]
    return max(numbers) if numbers else 0


def compare(glimmerbench, source, work):
    side = pixel_size(source)
    if side < 2:
        return ["  (no pixel size read: not compared)"]
    out = os.path.join(work, "copy")
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    run = subprocess.run([glimmerbench, "copyresize", str(side // 2), out, source], capture_output=True, text=True)
    copies = os.listdir(out)
    if run.returncode != 0 or not copies:
        return ["  copy failed: " + (run.stderr.strip().splitlines() or ["no copy written"])[-1]]
    copy = os.path.join(out, copies[0])
    before, after = tags(source), tags(copy)
    lines = []
    for key, value in sorted(before.items()):
        if may_change(key):
            continue
        if key not in after:
            lines.append(f"  lost     {key} = {value[:80]}")
        elif after[key] != value:
            lines.append(f"  changed  {key}: {value[:60]} -> {after[key][:60]}")
    for key, value in sorted(after.items()):
        if key not in before and not may_change(key) and not required_in_copy(copy, key, value):
            lines.append(f"  new      {key} = {value[:80]}")
    for warning in sorted(warnings(copy) - warnings(source)):
        lines.append(f"  warning  {warning}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--glimmerbench", default="build/release/bench/glimmerbench")
    parser.add_argument("folders", nargs="+", metavar="FOLDER_OR_FILE")
    args = parser.parse_args()
    clean = 0
    photos = sorted([path for path in args.folders if os.path.isfile(path)] +
                    [os.path.join(root, name) for folder in args.folders for root, _, names in os.walk(folder)
                     for name in names if PHOTO.search(name)])
    with tempfile.TemporaryDirectory() as work:
        for photo in photos:
            lines = compare(args.glimmerbench, photo, work)
            if lines:
                print(photo)
                print("\n".join(lines))
            else:
                clean += 1
    print(f"{clean} of {len(photos)} copies keep everything", file=sys.stderr)


if __name__ == "__main__":
    main()
