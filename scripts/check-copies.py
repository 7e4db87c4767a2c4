#!/usr/bin/env python3
"""Makes half-size scaled copies of every picture in the given folders, as the program makes them, and
prints what picturecheck and copycheck find in them.

  scripts/check-copies.py [-j JOBS] [--as EXT,EXT... | --no-as] [--no-picturecheck] BUILD_DIR OUT_DIR FOLDER...

For each file with a size (exiftool's, else ImageMagick's or the DICOM rows and columns) it makes, with
BUILD_DIR/bench/glimmerbench-app copyresize and a box of half its larger side:
  same/     a copy in the source's format (the copy command's run)
  as-EXT/   a copy in each other format of --as (default: every format a copy writes that reads back:
            gif png bmp tif jpg psd pcx tga ico dcx ppm pgm dcm jp2; wbmp and pbm for black-and-white
            sources only)
  inplace/  the source copied here first, then resized in place (--in-place)
then runs /work/shared/tools/picturecheck and copycheck over every (source, copy) pair. DICOM sides are
shown to picturecheck as dcm2pnm renders them (no windowing), since ImageMagick reads no DICOM here.
Copies that were refused, failed or crashed are listed with the program's reason.

Each finding is printed as "SOURCE  COPY-KIND  TOOL  LINE", followed by a note when the copy's format
cannot hold what the source shows (alpha in JPEG, partial alpha in GIF, 16 bits in 8): those lines are
answered by the format, not by a fault. OUT_DIR is made afresh. Build glimmerbench-app first:
  cmake --build BUILD_DIR -j 3 --target glimmerbench-app
Needs exiftool, ImageMagick 6 and dcmtk (dcm2pnm, dcmdump).
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "tools")
ALL_AS = "gif png bmp tif jpg psd pcx tga ico dcx ppm pgm dcm jp2".split()
BILEVEL_AS = ["wbmp", "pbm"]
NO_ALPHA = {"jpg", "pcx", "dcx", "ppm", "pgm", "pbm", "wbmp", "dcm"}
NO_PARTIAL_ALPHA = {"gif"}
EIGHT_BITS = {"gif", "bmp", "jpg", "pcx", "dcx", "tga", "ico", "ppm", "jp2", "wbmp", "pbm"}
ICON_SIDE = 256
PICTURE_EXT = re.compile(r"\.(gif|png|apng|bmp|dib|rle|tiff?|jpe?g|jpe|jif|psd|psb|pcx|dcx|tga|targa|vda|icb|vst|"
                         r"pix|ico|cur|p[pgbnx]m|pam|dcm|dic|dicom|v2|jp2|j2k|jpc|j2c|wbmp|wdp|hdp|jxr|"
                         r"fax|g3[nf]|xif|wmf|emf|raw|cr2|nef|dng|arw|orf|rw2|pef|srw|raf|crw|mrw|x3f|erf|"
                         r"kdc|dcr|3fr|mef|nrw|sr2|srf|rwl|iiq|mos)$", re.I)


def run(args, timeout=900, env=None):
    r = subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=timeout, env=env)
    return r.returncode, r.stdout, r.stderr


def ext_of(path):
    e = os.path.splitext(path)[1][1:].lower()
    return {"jpeg": "jpg", "tiff": "tif"}.get(e, e)


# ---------------------------------------------------------------- sizes and facts of the sources

def sizes(files):
    found = {}
    for i in range(0, len(files), 200):
        _, out, _ = run(["exiftool", "-j", "-n", "-q", "-q", "-m", "-ImageWidth", "-ImageHeight", *files[i:i + 200]])
        for e in json.loads(out or "[]"):
            w, h = e.get("ImageWidth"), e.get("ImageHeight")
            if isinstance(w, int) and isinstance(h, int) and w > 0 and h > 0:
                found[e["SourceFile"]] = (w, h)
    for f in files:
        if f in found:
            continue
        rc, out, _ = run(["identify", "-quiet", "-format", "%w %h\n", f + "[0]"], timeout=120)
        if rc == 0 and out.split()[:2] and all(v.isdigit() for v in out.split()[:2]):
            found[f] = tuple(int(v) for v in out.split()[:2])
            continue
        rc, out, _ = run(["dcmdump", "-q", "+P", "0028,0010", "+P", "0028,0011", f], timeout=120)
        vals = re.findall(r"US (\d+)", out)
        if len(vals) >= 2:
            found[f] = (int(vals[1]), int(vals[0]))
    return found


def facts(path):
    """(has alpha, has partial alpha, deeper than 8 bits) as ImageMagick sees the first picture."""
    rc, out, _ = run(["identify", "-quiet", "-format", "%[channels] %z %[opaque]\n", path + "[0]"], timeout=120)
    if rc or not out.strip():
        return False, False, False
    ch, depth, opaque = (out.split() + ["", "", ""])[:3]
    alpha = ch.endswith("a") and opaque.lower() == "false"
    partial = False
    if alpha:
        _, hist, _ = run(["convert", "-quiet", path + "[0]", "-alpha", "extract", "-depth", "8", "-format", "%c",
                          "histogram:info:-"], timeout=120)
        levels = set(re.findall(r"gray\((\d+)\)", hist)) or set(re.findall(r"\((\d+),\1,\1\)", hist))
        partial = bool(levels - {"0", "255"})
    return alpha, partial, depth.isdigit() and int(depth) > 8


def format_note(source_facts, copy_ext, source_ext):
    alpha, partial, deep = source_facts
    if alpha and copy_ext in NO_ALPHA:
        return "format holds no alpha"
    if partial and copy_ext in NO_PARTIAL_ALPHA:
        return "format holds no partial alpha"
    if deep and copy_ext in EIGHT_BITS and source_ext != copy_ext:
        return "format holds 8 bits"
    return ""


# ---------------------------------------------------------------- copies

class Copies:
    def __init__(self, app, out, jobs):
        self.app, self.out, self.jobs = app, out, jobs
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                        ASAN_OPTIONS="detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", ""))
        self.groups = collections.defaultdict(list)  # (mode tuple, box, folder) -> [files]
        self.problems = collections.defaultdict(list)  # source -> [(kind, text)]

    def add(self, mode, box, folder, source, given, kind):
        """given: the file handed to the program (the source, or its scratch copy for a resize in place)"""
        self.groups[(mode, box, folder)].append((source, given, kind))

    def _call(self, mode, box, folder, files):
        os.makedirs(folder, exist_ok=True)
        return run([self.app, "copyresize", *mode, str(box), folder, *files], env=self.env)

    def _group(self, key):
        mode, box, folder = key
        entries = self.groups[key]
        rc, out, err = self._call(mode, box, folder, [g for _, g, _ in entries])
        crashed = rc < 0 or "Sanitizer" in err or "runtime error" in err or rc not in (0, 1)
        if crashed and len(entries) > 1:
            return [r for e in entries for r in self._one(key, e)]
        return self._read(entries, mode, rc, err, crashed)

    def _one(self, key, entry):
        mode, box, folder = key
        rc, out, err = self._call(mode, box, folder, [entry[1]])
        crashed = rc < 0 or "Sanitizer" in err or "runtime error" in err or rc not in (0, 1)
        return self._read([entry], mode, rc, err, crashed)

    def _read(self, entries, mode, rc, err, crashed):
        results = []
        for source, name, kind in entries:
            if crashed:
                summary = [ln for ln in err.splitlines() if "SUMMARY" in ln or "runtime error" in ln or "ERROR" in ln]
                results.append((source, kind, "CRASH", "exit %d: %s" % (rc, " | ".join(summary[:3]) or err[-300:])))
                continue
            said = [ln.strip() for ln in err.splitlines() if os.path.basename(name) in ln]
            if said:
                results.append((source, kind, "REFUSED", " | ".join(said)[:400]))
        return results

    def make_all(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=self.jobs) as pool:
            for results in pool.map(self._group, list(self.groups)):
                for source, kind, what, text in results:
                    self.problems[source].append((kind, what, text))


# ---------------------------------------------------------------- DICOM seen by picturecheck

def rendered(path, tmp, cache):
    """A multi-page TIFF of the DICOM file's frames as dcm2pnm shows them, or None."""
    if path in cache:
        return cache[path]
    stem = os.path.join(tmp, "dcm%d" % len(cache))
    rc, _, _ = run(["dcm2pnm", "--quiet", "--all-frames", "--write-png", path, stem], timeout=300)
    pngs = sorted((f for f in os.listdir(tmp) if f.startswith(os.path.basename(stem) + ".") and f.endswith(".png")),
                  key=lambda f: int(re.findall(r"\.(\d+)\.png$", f)[0]) if re.findall(r"\.(\d+)\.png$", f) else 0)
    result = None
    if rc == 0 and pngs:
        result = stem + ".tif"
        run(["convert", *[os.path.join(tmp, p) for p in pngs], result])
        if not os.path.exists(result):
            result = None
    cache[path] = result
    return result


def findings(tool, pairs, jobs, tmp):
    """{(source, copy): [lines]} from picturecheck or copycheck over the pairs."""
    if not pairs:
        return {}
    shown, cache = {}, {}
    listed = []
    for source, copy in pairs:
        s, c = source, copy
        if tool == "picturecheck":
            if ext_of(source) in ("dcm", "dic", "dicom"):
                s = rendered(source, tmp, cache) or source
            if ext_of(copy) == "dcm":
                c = rendered(copy, tmp, cache) or copy
        shown[(s, c)] = (source, copy)
        listed.append((s, c))
    pairs_file = os.path.join(tmp, tool + ".pairs")
    with open(pairs_file, "w", encoding="utf-8") as f:
        f.writelines("%s\t%s\n" % p for p in listed)
    args = [os.path.join(TOOLS, tool)] + (["-j", str(jobs)] if tool == "picturecheck" else []) + ["--pairs", pairs_file]
    _, out, err = run(args, timeout=7200)
    with open(os.path.join(tmp, tool + ".out"), "w", encoding="utf-8") as f:
        f.write(out + err)
    found, current = collections.defaultdict(list), None
    for line in out.splitlines():
        m = re.match(r"^(\S.*?) -> (.*)$", line)
        if m and (m.group(1), m.group(2)) in shown:
            current = shown[(m.group(1), m.group(2))]
        elif line.startswith("  ") and current:
            found[current].append(line.strip())
    return found


# ---------------------------------------------------------------- main

def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("-j", type=int, default=3)
    p.add_argument("--as", dest="targets", default=",".join(ALL_AS))
    p.add_argument("--no-as", action="store_true")
    p.add_argument("--no-picturecheck", action="store_true", help="copies and copycheck only (quick)")
    p.add_argument("build")
    p.add_argument("out")
    p.add_argument("folders", nargs="+")
    a = p.parse_args(argv)
    app = os.path.join(os.path.abspath(a.build), "bench", "glimmerbench-app")
    if not os.access(app, os.X_OK):
        sys.exit("no %s: cmake --build %s -j 3 --target glimmerbench-app" % (app, a.build))
    targets = [] if a.no_as else [t for t in a.targets.split(",") if t]
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    files = []
    for n, folder in enumerate(a.folders):
        folder = os.path.abspath(folder)
        for dirpath, _, names in sorted(os.walk(folder)):
            for name in sorted(names):
                if PICTURE_EXT.search(name) or ext_of(name) == "":
                    files.append((n, folder, os.path.join(dirpath, name)))
    found = sizes([f for _, _, f in files])
    copies = Copies(app, out, a.j)
    pairs = []  # (source, copy, kind)
    no_size = []
    for n, folder, source in files:
        if source not in found:
            no_size.append(source)
            continue
        w, h = found[source]
        box = max(w, h) // 2
        if box < 1:
            no_size.append(source)
            continue
        rel = os.path.join(str(n), os.path.relpath(os.path.dirname(source), folder))
        sext = ext_of(source) or "none"
        name = os.path.basename(source)
        stem = os.path.splitext(name)[0]
        target = os.path.join(out, "same", rel)
        copies.add((), box, target, source, source, "same")
        pairs.append((source, os.path.join(target, name), "same"))
        scratch_dir = os.path.join(out, "inplace", rel, sext)
        os.makedirs(scratch_dir, exist_ok=True)
        scratch = os.path.join(scratch_dir, name)
        shutil.copyfile(source, scratch)
        copies.add(("--in-place",), box, scratch_dir, source, scratch, "in place")
        pairs.append((source, scratch, "in place"))
        bilevel = os.path.basename(source).startswith("black-white")
        for t in targets + (BILEVEL_AS if bilevel and not a.no_as else []):
            if t == sext or (t == "ico" and box > ICON_SIDE):
                continue
            target = os.path.join(out, "as-" + t, rel, sext)
            copies.add(("--as", t), box, target, source, source, "as " + t)
            pairs.append((source, os.path.join(target, stem + "." + t), "as " + t))
    print("%d files, %d with a size, %d copies to make" % (len(files), len(files) - len(no_size), len(pairs)),
          file=sys.stderr, flush=True)
    copies.make_all()

    checked = []
    for source, copy, kind in pairs:
        if kind == "in place":
            with open(source, "rb") as f1, open(copy, "rb") as f2:
                if f1.read() == f2.read():
                    continue  # refused and left as it was: listed with its reason
        if os.path.exists(copy):
            checked.append((source, copy, kind))
        elif not any(k == kind for k, _, _ in copies.problems[source]):
            copies.problems[source].append((kind, "MISSING", "no copy written and no reason given"))
    print("%d copies written; checking" % len(checked), file=sys.stderr, flush=True)
    work = os.path.join(out, "check")  # pairs, renderings and the tools' own output stay here
    os.makedirs(work)
    plist = [(s, c) for s, c, _ in checked]
    pc = {} if a.no_picturecheck else findings("picturecheck", plist, a.j, work)
    cc = findings("copycheck", plist, a.j, work)
    fact_cache = {}
    report = collections.defaultdict(list)
    for source, copy, kind in checked:
        lines = [("picturecheck", ln) for ln in pc.get((source, copy), [])] + \
                [("copycheck", ln) for ln in cc.get((source, copy), [])]
        if not lines:
            continue
        note = ""
        if kind.startswith("as ") and any(t == "picturecheck" and not ln.startswith("SKIPPED") for t, ln in lines):
            if source not in fact_cache:
                fact_cache[source] = facts(source)
            note = format_note(fact_cache[source], kind[3:], ext_of(source))
        for tool, ln in lines:
            report[source].append((kind, tool, ln, note if tool == "picturecheck" else ""))
    for source, problems in copies.problems.items():
        for kind, what, text in problems:
            report[source].append((kind, "copyresize", "%s %s" % (what, text), ""))
    clean = 0
    for _, _, source in files:
        if source in no_size:
            continue
        entries = report.get(source)
        if not entries:
            clean += 1
            continue
        print(source)
        for kind, tool, ln, note in sorted(entries, key=lambda e: (e[0] != "same", e[0] != "in place", e[0], e[1])):
            print("  %-10s %-12s %s%s" % (kind, tool, ln, "   [%s]" % note if note else ""))
    for f in no_size:
        print("%s\n  (no size: not copied)" % f)
    print("%d of %d sources with every copy clean; %d copies checked" % (clean, len(files) - len(no_size), len(checked)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
