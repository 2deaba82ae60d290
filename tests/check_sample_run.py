#!/usr/bin/python3
"""Runs the converter on the sample exports and compares the whole output
sheet, every row and every column, with a committed listing.

The converter runs on 1, 2 and 8 threads, and the workbooks must be the
same, part by part and byte for byte, but for the time saved in the core
properties.

usage: check_sample_run.py TALLEVO SAGA_XML XLSX EXPECTED [--digest] [--write]
                           [--xlsximport XLSXIMPORT]

The sheet part is read raw (zipfile and ElementTree), so the listing shows
each cell as the workbook stores it: its reference, its kind (s for a shared
text, n for a number, d for a number with a date style) and its text, exactly
as written. With --digest the expected file holds the listing's line count and
SHA-256 instead of the listing (for generated exports too large to commit). With
--write the expected file is written instead of compared.

With --xlsximport the written workbook is also read back by xlsximport: by
default it must print the table that --sparse prints, without a notice, and
--dense, which takes the cells of a row in their order, must name on standard
error, once, the first row that leaves out a cell.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def shared_strings(archive):
    root = ET.fromstring(archive.read("xl/sharedStrings.xml"))
    return ["".join(t.text or "" for t in si.iter("{%s}t" % NS["m"]))
            for si in root.findall("m:si", NS)]


def date_styles(archive):
    """Indexes of the cell formats whose number format is a date."""
    root = ET.fromstring(archive.read("xl/styles.xml"))
    xfs = root.find("m:cellXfs", NS)
    custom = {int(f.get("numFmtId")): f.get("formatCode")
              for f in root.iterfind("m:numFmts/m:numFmt", NS)}
    dates = set()
    for i, xf in enumerate(xfs.findall("m:xf", NS)):
        fmt = int(xf.get("numFmtId", "0"))
        if 14 <= fmt <= 22 or any(ch in custom.get(fmt, "").lower() for ch in "dmy"):
            dates.add(i)
    return dates


def listing(path):
    with zipfile.ZipFile(path) as archive:
        strings = shared_strings(archive)
        dates = date_styles(archive)
        sheet = ET.fromstring(archive.read("xl/worksheets/sheet1.xml"))
    lines = []
    for row in sheet.iterfind("m:sheetData/m:row", NS):
        cells = []
        for c in row.findall("m:c", NS):
            value = c.find("m:v", NS)
            text = value.text if value is not None else ""
            if c.get("t") == "s":
                cells.append("%s s %r" % (c.get("r"), strings[int(text)]))
            else:
                kind = "d" if int(c.get("s", "0")) in dates else "n"
                cells.append("%s %s %s" % (c.get("r"), kind, text))
        lines.append("row %s: %s" % (row.get("r"), " | ".join(cells)))
    return "\n".join(lines) + "\n"


def listing_digest(listing_text):
    """The listing's line count and SHA-256, as the expected file holds them."""
    return "%d lines, sha256 %s\n" % (listing_text.count("\n"),
                                       hashlib.sha256(listing_text.encode()).hexdigest())


THREADS = (1, 2, 8)
SAVE_TIME = "docProps/core.xml"


def parts(path):
    """The workbook's parts by name, the core properties left out."""
    with zipfile.ZipFile(path) as archive:
        return {n: archive.read(n) for n in archive.namelist() if n != SAVE_TIME}


def read_back(xlsximport, workbook):
    """The failures of xlsximport reading the workbook, as texts."""
    runs = {}
    for mode in ("", "--sparse", "--dense"):
        args = [xlsximport, workbook, "--header", "1", "--start", "2"] + ([mode] if mode else [])
        runs[mode] = subprocess.run(args, capture_output=True)
    failures = ["xlsximport %s exited %d: %s" % (mode, run.returncode, run.stderr.decode())
                for mode, run in runs.items() if run.returncode != 0]
    if runs[""].stdout != runs["--sparse"].stdout:
        failures.append("xlsximport printed another table than with --sparse")
    if runs[""].stderr or runs["--sparse"].stderr:
        failures.append("xlsximport printed a notice: %s" % runs[""].stderr.decode())
    notice = runs["--dense"].stderr.decode().splitlines()
    if len(notice) != 1 or not notice[0].startswith("xlsximport: row "):
        failures.append("xlsximport --dense printed %r, not one notice naming a row" % notice)
    return failures


def main():
    tallevo, saga, xlsx, expected_path = sys.argv[1:5]
    options = sys.argv[5:]
    write = "--write" in options
    digest = "--digest" in options
    xlsximport = options[options.index("--xlsximport") + 1] if "--xlsximport" in options else None
    workbooks = {}
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(saga, folder)
        shutil.copy(xlsx, folder)
        output = os.path.join(folder, "facturi_mirun.xlsx")
        for threads in THREADS:
            run = subprocess.run(
                [tallevo, "--saga", os.path.join(folder, os.path.basename(saga)),
                 "--xlsx", os.path.join(folder, os.path.basename(xlsx)),
                 "--threads", str(threads)],
                capture_output=True, text=True)
            if run.returncode != 0:
                print("the converter failed on %d threads:" % threads, run.returncode,
                      run.stdout, run.stderr)
                return 1
            workbooks[threads] = parts(output)
        got = listing(output)
        failures = read_back(xlsximport, output) if xlsximport else []
    if failures:
        print("\n".join(failures))
        return 1
    for threads in THREADS[1:]:
        if workbooks[threads] != workbooks[THREADS[0]]:
            differ = sorted(n for n in set(workbooks[threads]) | set(workbooks[THREADS[0]])
                            if workbooks[threads].get(n) != workbooks[THREADS[0]].get(n))
            print("on %d threads these parts differ from one thread's: %s"
                  % (threads, ", ".join(differ)))
            return 1
    if digest:
        got = listing_digest(got)
    if write:
        with open(expected_path, "w", encoding="utf-8") as f:
            f.write(got)
        return 0
    with open(expected_path, encoding="utf-8") as f:
        expected = f.read()
    if got == expected:
        return 0
    got_lines, expected_lines = got.splitlines(), expected.splitlines()
    for i in range(max(len(got_lines), len(expected_lines))):
        g = got_lines[i] if i < len(got_lines) else "<none>"
        e = expected_lines[i] if i < len(expected_lines) else "<none>"
        if g != e:
            print("line %d differs:\n  expected: %s\n  got:      %s" % (i + 1, e, g))
    print("%d lines expected, %d written" % (len(expected_lines), len(got_lines)))
    return 1


if __name__ == "__main__":
    sys.exit(main())
