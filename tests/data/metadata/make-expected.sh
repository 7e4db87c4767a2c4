#!/usr/bin/env bash
# Writes expected.tsv beside this script: what exiftool reads from the JPEG, TIFF, PSD and raw files
# of the corpus, for the values the thumbnail captions use. Run once by hand when the corpus changes;
# the table is kept in the repository so that the tests do not need exiftool.
#   make-expected.sh [CORPUS_DIR]
# Numbers are exiftool's -n form (rationals as decimals); "-" marks a value exiftool did not find.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
corpus="${1:-$here/../../../../shared/corpus}"
cd "$corpus"

tags=(-IFD0:ModifyDate -ExifIFD:SubSecTime -ExifIFD:DateTimeOriginal -ExifIFD:SubSecTimeOriginal
      -ExifIFD:ExifImageWidth -ExifIFD:ExifImageHeight -ExifIFD:FNumber -ExifIFD:ExposureTime
      -ExifIFD:ISO -IFD0:Make -IFD0:Model -IFD0:Orientation)

{
  printf 'file\tDateTime\tSubSecTime\tDateTimeOriginal\tSubSecTimeOriginal\tExifImageWidth\tExifImageHeight'
  printf '\tFNumber\tExposureTime\tISO\tMake\tModel\tOrientation\n'
  for f in exif-samples/* metadata-samples/*; do
    case "${f,,}" in
      *.jpg|*.jpeg|*.tif|*.tiff|*.psd|*.cr2|*.crw|*.nef|*.raf|*.rw2|*.iiq|*.x3f|*.dng|*.orf|*.arw|*.pef) ;;
      *) continue ;;
    esac
    printf '%s\t' "$f"
    exiftool -q -q -n -T "${tags[@]}" "$f"
  done
} > "$here/expected.tsv"
