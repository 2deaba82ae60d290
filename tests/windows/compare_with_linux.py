#!/usr/bin/python3
"""Runs the Windows programs under Wine beside the Linux build on copies of
the same inputs, case by case, and compares what each one did: the exit
status, every message (standard output and standard error), and every file
left in the case's folder afterwards: a workbook part by part (its core
properties, which hold the time of the save, aside), any other file byte
for byte.

Two cases have no twin on Linux and take the nearest instead. An old
workbook held open without sharing (as a spreadsheet program holds the
workbook it shows; tests/windows/hold_open.cc) is read-only on the Linux
side, which keeps it with the same save warning; its second line is the one
that asks to close the workbook in the other program. Ctrl+C in the middle
of the save is pressed by tests/windows/ctrl_c.cc in a console that it
shares with the program, and is SIGINT on the Linux side, sent once the
program holds a staged file (unnamed, in /proc/PID/fd).

usage: compare_with_linux.py LINUX_BUILD WINDOWS_BUILD [CASE...]

LINUX_BUILD is a Linux build folder (its src/driver/tallevo,
src/xlsximport/xlsximport and the generator of exports tests/generated_exports);
WINDOWS_BUILD holds tallevo.com and xlsximport.exe, and the helpers above in
tests/windows, run through scripts/windows/wine.sh. The Windows programs get
their paths in Windows' form (Z:\\... for a folder of this system); in the
messages the folder of the cases is shown as <ROOT> on both sides, with
forward slashes. Without CASE every case runs.
"""

import concurrent.futures
import difflib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(TESTS)
sys.path.insert(0, TESTS)
import check_sample_run  # noqa: E402  (the listing of a workbook's sheet)
EXAMPLES = os.path.join(SOURCE, "examples")
WINE = os.path.join(SOURCE, "scripts", "windows", "wine.sh")
SAGA = "F_RO12345678_multiple_01.11.2026.xml"
XLSX = "Facturi_01_11_2026.xlsx"
OUTPUT = "facturi_mirun.xlsx"
SAVE_TIME = "docProps/core.xml"
ROMANIAN = "Facturi noiembrie ȘȚĂÎÂ"
TIMEOUT = 120
READ_ONLY_LINE = "Fisierul existent este doar pentru citire"
IN_USE_LINE = "Fisierul este deschis in alt program; inchideti-l acolo si incercati din nou"
# The folder for temporary files of a run that is interrupted, inside the
# case's folder, so that what it leaves behind is seen.
CASE_TEMP = "tmp"


class Unmet(Exception):
    """What a case needs could not be done: its run is no evidence."""


def windows_path(path):
    """The path as a Windows program under Wine names it: drive Z: is /."""
    return "Z:" + path.replace("/", "\\")


class Side:
    """One system's programs and the root of its copies of the inputs."""

    def __init__(self, name, root, tallevo, xlsximport, prefix, path_form):
        self.name = name
        self.root = root
        self.programs = {"tallevo": prefix + [tallevo], "xlsximport": prefix + [xlsximport]}
        self.path_form = path_form

    def folder(self, case):
        return os.path.join(self.root, case.folder)

    def run(self, case, args, folder):
        """Runs the case's program with ARGS, its paths already in the
        system's form, in the folder."""
        if case.interrupt:
            return self.interrupted(self.programs[case.program], args, folder)
        return subprocess.run(self.programs[case.program] + args, capture_output=True,
                              cwd=folder, timeout=TIMEOUT)

    def interrupted(self, command, args, folder):
        """The run, sent SIGINT once it holds a staged file without a name
        in its folder for temporary files or in the folder; Unmet when it
        ends before."""
        temp = os.path.join(folder, CASE_TEMP)
        os.makedirs(temp)
        with subprocess.Popen(command + args, cwd=folder, env=dict(os.environ, TMPDIR=temp),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as run:
            while run.poll() is None and not holds_unnamed_file(run.pid, (temp, folder)):
                pass
            caught = run.poll() is None
            if caught:
                run.send_signal(signal.SIGINT)
            stdout, stderr = run.communicate(timeout=TIMEOUT)
        if not caught:
            raise Unmet("the run ended before its save could be interrupted")
        return subprocess.CompletedProcess(command + args, run.returncode, stdout, stderr)

    def normalise(self, text, case):
        """The text with the case's folder as <ROOT>/FOLDER, forward slashes."""
        folder = self.path_form(self.folder(case))
        shown = "<ROOT>/" + case.folder
        text = text.replace(folder + ("\\" if self.name == "windows" else "/"), shown + "/")
        text = text.replace(folder, shown)
        return text.replace(self.path_form(self.root), "<ROOT>")


class WindowsSide(Side):
    """The Windows programs under Wine, with the helpers of the cases that
    hold a file open or press Ctrl+C."""

    def __init__(self, root, build):
        super().__init__("windows", root, os.path.join(build, "tallevo.com"),
                         os.path.join(build, "xlsximport.exe"), [WINE], windows_path)
        helpers = os.path.join(build, "tests", "windows")
        self.hold_open = os.path.join(helpers, "hold_open.exe")
        self.ctrl_c = os.path.join(helpers, "ctrl_c.exe")

    def run(self, case, args, folder):
        if not case.hold:
            return super().run(case, args, folder)
        # The holder says "ready" once it holds the file and lets go when
        # its input ends.
        with subprocess.Popen([WINE, self.hold_open, windows_path(os.path.join(folder, case.hold))],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as holder:
            try:
                if holder.stdout.readline().strip() == b"ready":
                    return super().run(case, args, folder)
            finally:
                holder.stdin.close()
            raise Unmet("%s was not held open: %s" % (
                case.hold, holder.stderr.read().decode("utf-8", "replace").strip()))

    def interrupted(self, command, args, folder):
        """The run started by the helper, which presses Ctrl+C in its console
        once a staged file shows and ends with the program's status (97:
        nothing was staged before the program ended)."""
        temp = os.path.join(folder, CASE_TEMP)
        os.makedirs(temp)
        *wine, program = command
        run = subprocess.run(wine + [self.ctrl_c, windows_path(temp), windows_path(program)] + args,
                             capture_output=True, cwd=folder, timeout=TIMEOUT)
        if run.returncode == 97:
            raise Unmet(run.stderr.decode("utf-8", "replace").strip())
        return run


class Case:
    """NAME: the inputs (file name to the bytes or a path to copy) laid into
    FOLDER, the program with ARGS ({DIR} the folder, in each system's form),
    PREPARE run on each side's folder before (for example to make a file
    read-only) and CHECK, when given, on the Windows side's folder after: it
    returns failures of its own. HOLD names an input that the Windows side
    holds open during the run and the Linux side makes read-only; INTERRUPT
    stops the run in the middle of its save, by Ctrl+C or SIGINT."""

    def __init__(self, name, program, args, inputs, folder=None, prepare=None, check=None,
                 hold=None, interrupt=False):
        self.name = name
        self.program = program
        self.args = args
        self.inputs = inputs
        self.folder = folder or name
        self.prepare = prepare
        self.check = check
        self.hold = hold
        self.interrupt = interrupt


def lay_out(side, case):
    folder = side.folder(case)
    os.makedirs(folder)
    for name, content in case.inputs.items():
        target = os.path.join(folder, name)
        if isinstance(content, bytes):
            with open(target, "wb") as f:
                f.write(content)
        else:
            shutil.copyfile(content, target)
    if case.prepare:
        case.prepare(side, folder)
    if case.hold and side.name == "linux":
        os.chmod(os.path.join(folder, case.hold), 0o444)


def files_after(folder):
    """Every file under the folder: its relative name to a comparable content."""
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, folder)
            with open(path, "rb") as f:
                data = f.read()
            if name.endswith(".xlsx") and data[:2] == b"PK":
                try:
                    with zipfile.ZipFile(path) as archive:
                        found[rel] = {n: archive.read(n) for n in archive.namelist()
                                      if n != SAVE_TIME}
                    continue
                except zipfile.BadZipFile:
                    pass
            found[rel] = data
    return found


def text_diff(label, linux, windows):
    """A unified diff, its line ends shown where they differ."""
    if linux.replace("\r\n", "\n") == windows.replace("\r\n", "\n"):
        linux, windows = (t.replace("\r", "\\r") for t in (linux, windows))
    lines = difflib.unified_diff(linux.splitlines(keepends=True),
                                 windows.splitlines(keepends=True),
                                 "linux " + label, "windows " + label)
    return "".join(lines)


def short_diff(label, linux, windows):
    """Where two files' bytes part; then for texts the first 40 lines of
    their diff (XML broken at each element), for other files the 16 bytes
    from there on each side."""
    at = next((i for i, (a, b) in enumerate(zip(linux, windows)) if a != b),
              min(len(linux), len(windows)))
    head = "first difference at byte %d (linux %d bytes, windows %d)" % (
        at, len(linux), len(windows))
    try:
        lines = [t.decode("utf-8").replace("><", ">\n<") for t in (linux, windows)]
    except UnicodeDecodeError:
        return "%s\n  linux:   %s\n  windows: %s" % (
            head, linux[at:at + 16].hex(" "), windows[at:at + 16].hex(" "))
    return head + "\n" + "\n".join(text_diff(label, *lines).splitlines()[:40])


def holds_unnamed_file(pid, folders):
    """Whether the process holds a file without a name in one of FOLDERS."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.endswith(" (deleted)") and any(target.startswith(f + "/") for f in folders):
            return True
    return False


def compare(case, sides):
    """The differences between the two sides' runs of the case, as texts."""
    results = {}
    for side in sides:
        lay_out(side, case)
        args = [side.path_form(a.replace("{DIR}", side.folder(case))) if "{DIR}" in a else a
                for a in case.args]
        try:
            run = side.run(case, args, side.folder(case))
        except Unmet as unmet:
            return ["%s: %s" % (side.name, unmet)]
        # Undecodable bytes survive as surrogates, so the texts compare byte
        # for byte, line ends too.
        stdout, stderr = (side.normalise(out.decode("utf-8", "surrogateescape"), case)
                          for out in (run.stdout, run.stderr))
        if case.hold and side.name == "linux":
            stdout, stderr = (t.replace(READ_ONLY_LINE, IN_USE_LINE) for t in (stdout, stderr))
        results[side.name] = (run.returncode, stdout, stderr, files_after(side.folder(case)))
    (lstatus, lout, lerr, lfiles), (wstatus, wout, werr, wfiles) = (
        results["linux"], results["windows"])
    failures = []
    if lstatus != wstatus:
        failures.append("exit status: linux %d, windows %d" % (lstatus, wstatus))
    if lout != wout:
        failures.append("standard output differs:\n" + text_diff("stdout", lout, wout))
    if lerr != werr:
        failures.append("standard error differs:\n" + text_diff("stderr", lerr, werr))
    if sorted(lfiles) != sorted(wfiles):
        failures.append("files left in the folder: linux %s, windows %s"
                        % (sorted(lfiles), sorted(wfiles)))
    for name in sorted(set(lfiles) & set(wfiles)):
        if lfiles[name] == wfiles[name]:
            continue
        if isinstance(lfiles[name], dict) and isinstance(wfiles[name], dict):
            parts = sorted(p for p in set(lfiles[name]) | set(wfiles[name])
                           if lfiles[name].get(p) != wfiles[name].get(p))
            first = [lfiles[name].get(parts[0], b""), wfiles[name].get(parts[0], b"")]
            failures.append("%s: these parts differ: %s; the first:\n%s" % (
                name, ", ".join(parts), short_diff(parts[0], *first)))
        else:
            failures.append("%s differs byte for byte:\n%s"
                            % (name, short_diff(name, lfiles[name], wfiles[name])))
    if case.check:
        failures += case.check(sides[1].folder(case))
    return failures


def read_only(side, folder):
    """Makes the old workbook in the folder read-only in the system's own way."""
    path = os.path.join(folder, OUTPUT)
    if side.name == "windows":
        subprocess.run([WINE, "cmd", "/c", "attrib", "+R", windows_path(path)],
                       check=True, capture_output=True, timeout=TIMEOUT)
    else:
        os.chmod(path, 0o444)


def unchanged(name, original):
    """A check that the file NAME in the folder is still the ORIGINAL file."""
    def check(folder):
        with open(os.path.join(folder, name), "rb") as f, open(original, "rb") as g:
            return [] if f.read() == g.read() else ["%s was replaced" % name]
    return check


def committed_digest(folder):
    """The written workbook against the committed digest of its listing."""
    with open(os.path.join(TESTS, "testdata", "generated_run.expected"), encoding="utf-8") as f:
        expected = f.read()
    got = check_sample_run.listing_digest(check_sample_run.listing(os.path.join(folder, OUTPUT)))
    return [] if got == expected else ["the listing's digest: expected %s, got %s"
                                       % (expected.strip(), got.strip())]


def cases(linux_build, scratch):
    sample = {SAGA: os.path.join(EXAMPLES, SAGA), XLSX: os.path.join(EXAMPLES, XLSX)}
    generated = os.path.join(scratch, "generated")
    os.makedirs(generated)
    subprocess.run([os.path.join(linux_build, "tests", "generated_exports"), generated, "3000"],
                   check=True, capture_output=True, timeout=TIMEOUT)
    many = {SAGA: os.path.join(generated, SAGA), XLSX: os.path.join(generated, XLSX)}
    with open(os.path.join(EXAMPLES, SAGA), "rb") as f:
        saga = f.read()
    with open(os.path.join(EXAMPLES, XLSX), "rb") as f:
        xlsx = f.read()
    convert = ["--saga", "{DIR}/" + SAGA, "--xlsx", "{DIR}/" + XLSX]

    def converter(name, inputs, **kw):
        return Case(name, "tallevo", convert, inputs, **kw)

    # The sample's workbook, written once by the Linux build, for xlsximport
    # to read on both sides and as the old workbook of the read-only case.
    workbook_folder = os.path.join(scratch, "workbook")
    os.makedirs(workbook_folder)
    for name, path in sample.items():
        shutil.copyfile(path, os.path.join(workbook_folder, name))
    subprocess.run([os.path.join(linux_build, "src", "driver", "tallevo"),
                    "--saga", os.path.join(workbook_folder, SAGA),
                    "--xlsx", os.path.join(workbook_folder, XLSX)],
                   check=True, capture_output=True, timeout=TIMEOUT)
    workbook = os.path.join(workbook_folder, OUTPUT)

    def table(name, inputs, args):
        return Case(name, "xlsximport", args, inputs)

    return [
        converter("sample", sample),
        Case("sample_report", "tallevo", convert + ["--report"], sample),
        converter("generated_3000", many, check=committed_digest),
        Case("romanian_names", "tallevo",
             ["--saga", "{DIR}/" + SAGA, "--xlsx", "{DIR}/" + ROMANIAN + ".xlsx"],
             {SAGA: sample[SAGA], ROMANIAN + ".xlsx": sample[XLSX]}, folder=ROMANIAN),
        converter("read_only_old_workbook", dict(sample, **{OUTPUT: workbook}),
                  prepare=read_only, check=unchanged(OUTPUT, workbook)),
        converter("old_workbook_held_open", dict(sample, **{OUTPUT: workbook}), hold=OUTPUT,
                  check=unchanged(OUTPUT, workbook)),
        converter("interrupted_save", dict(many, **{OUTPUT: workbook}), interrupt=True,
                  check=unchanged(OUTPUT, workbook)),
        converter("missing_xlsx", {SAGA: sample[SAGA]}),
        converter("missing_saga", {XLSX: sample[XLSX]}),
        converter("empty_xlsx", {SAGA: sample[SAGA], XLSX: b""}),
        converter("empty_saga", {SAGA: b"", XLSX: sample[XLSX]}),
        converter("truncated_xlsx", {SAGA: sample[SAGA], XLSX: xlsx[:len(xlsx) // 2]}),
        converter("cut_saga_xml", {SAGA: saga[:len(saga) // 2], XLSX: sample[XLSX]}),
        table("xlsximport_sample_csv", {XLSX: sample[XLSX]}, ["{DIR}/" + XLSX]),
        table("xlsximport_sample_schema", {XLSX: sample[XLSX]},
              ["{DIR}/" + XLSX, "--header", "1", "--start", "2", "--schema"]),
        table("xlsximport_sample_dbf", {XLSX: sample[XLSX]},
              ["{DIR}/" + XLSX, "--header", "1", "--start", "2", "--dbf"]),
        table("xlsximport_workbook_csv", {OUTPUT: workbook},
              ["{DIR}/" + OUTPUT, "--header", "1", "--start", "2"]),
        table("xlsximport_damaged", {XLSX: xlsx[:len(xlsx) // 2]}, ["{DIR}/" + XLSX]),
        Case("wrong_usage", "tallevo", ["--saga", "{DIR}/" + SAGA], {SAGA: sample[SAGA]}),
        table("xlsximport_wrong_usage", {XLSX: sample[XLSX]}, ["{DIR}/" + XLSX, "--start"]),
    ]


def main():
    if len(sys.argv) < 3:
        print("usage: compare_with_linux.py LINUX_BUILD WINDOWS_BUILD [CASE...]",
              file=sys.stderr)
        return 2
    linux_build, windows_build = (os.path.abspath(a) for a in sys.argv[1:3])
    wanted = set(sys.argv[3:])
    with tempfile.TemporaryDirectory(prefix="tallevo-compare-") as scratch:
        linux_root, windows_root = (os.path.join(scratch, n) for n in ("linux", "windows"))
        sides = [
            Side("linux", linux_root, os.path.join(linux_build, "src", "driver", "tallevo"),
                 os.path.join(linux_build, "src", "xlsximport", "xlsximport"), [],
                 lambda p: p),
            WindowsSide(windows_root, windows_build),
        ]
        chosen = [c for c in cases(linux_build, scratch) if not wanted or c.name in wanted]
        # Each case has folders of its own, so they run side by side: most
        # of the time is Wine starting a process.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            outcomes = list(pool.map(lambda case: compare(case, sides), chosen))
        failed = []
        for case, failures in zip(chosen, outcomes):
            print("%s %s" % ("FAIL" if failures else "ok  ", case.name), flush=True)
            for failure in failures:
                print("  " + failure.replace("\n", "\n  "))
            if failures:
                failed.append(case.name)
    if failed:
        print("Windows and Linux differ in: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
