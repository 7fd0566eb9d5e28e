"""What every end-to-end test of Sentrel shares, on Linux (tests/e2e, the
packages in tests/package) and under Wine (tests/windows): the sandbox, the
waits, the texts Sentrel prints and writes, how to read the log of the
command recorder (tests/recorder.cc), and a real terminal to read the screen
of.

Nothing here is timed. Every wait is for a condition, bounded by DEADLINE,
which only a hung or broken run reaches; a count is checked by letting it
reach its value and then stay there for a number of passes, never once after
a fixed time.
"""

import atexit
import codecs
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Generous: the machine may be loaded (the sanitizer stage runs two tests at a
# time). Slower settings (Wine) raise it for the whole run.
DEADLINE = 60.0
POLL = 0.05
# How many more passes a count must stay at once it has reached its value.
PASSES = 5

# --- What Sentrel prints and writes ---

SEPARATOR = b"-" * 50 + b"\n"
BANNER_EN = b"Tamlex v1.0 | Sentrel | sentrel.example\n"
BANNER_ZH = b"Tamlex v1.0 | Halbryn | sentrel.example\n"
START_EN = b"[Start] Duruzoza running. Press Ctrl+C to exit.\n"
START_ZH = "[Start] 守护任务运行中，按 Ctrl+C 退出程序。\n".encode()

TEMPLATE_EN = (b"# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)\n"
               b"Watchdog | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n")
TEMPLATE_ZH = ("# 任务名 | 进程映像名 | 程序完整路径 | 轮询间隔(s/m/h)\n"
               "守护监控 | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n").encode()

FIRST_RUN_EN = (BANNER_EN + SEPARATOR + b"[Init] Config file generated: tasks.txt\n"
                b"[Init] Please edit tasks.txt to set paths, then restart the app.\n" + SEPARATOR)
FIRST_RUN_ZH = (BANNER_ZH + SEPARATOR + "[Init] 配置文件已生成: tasks.txt\n"
                "[Init] 请编辑 tasks.txt 设置任务路径，然后重新运行。\n".encode() + SEPARATOR)
FAILED_RUN_EN = (BANNER_EN + SEPARATOR +
                 b"[Error] Could not create tasks.txt in this directory.\n" + SEPARATOR)
FAILED_RUN_ZH = (BANNER_ZH + SEPARATOR +
                 "[Error] 无法在当前目录创建 tasks.txt。\n".encode() + SEPARATOR)

# A run whose task file holds no task, once the status line is taken out.
NO_TASKS_EN = BANNER_EN + SEPARATOR + START_EN + b"\n[Error] No valid tasks found in tasks.txt.\n"
NO_TASKS_ZH = (BANNER_ZH + SEPARATOR + START_ZH +
               "\n[Error] tasks.txt 中未发现有效任务。\n".encode())
# The status line before any task has been checked.
STATUS_EN = b"\r[Live] Restarts: 0 | Monitoring: "
STATUS_ZH = "\r[Live] 自动拉起次数: 0 | 当前巡检: ".encode()

# A task name of twelve characters, 36 bytes: the status line cuts it after 32
# bytes, inside the eleventh character. Into a pipe or a file the broken bytes
# pass unchanged; a console shows each as U+FFFD. (app/status_test.cc holds
# the rules of the cut; these are the ends of its wiring.)
LONG_NAME_ZH = "一二三四五六七八九十甲乙"
CUT_STATUS_ZH = STATUS_ZH + LONG_NAME_ZH.encode()[:32] + b"..."
CUT_SHOWN_ZH = "当前巡检: 一二三四五六七八九十\ufffd\ufffd...".encode()

# The console's scene in each language: a task with a long name that crashes
# and is restarted, one with a short name that runs; the status line's text
# after "[Live] ", with the count and the name to fill in.
SCREEN = {
    "en-US": dict(long="Database backup service", short="Web", crash="Crash detected",
                  restart="Process restarted successfully.",
                  live="Restarts: %d | Monitoring: %s", start=START_EN, banner=BANNER_EN),
    # Two columns per character: the long name is 18 columns, the short 4.
    "zh-CN": dict(long="数据库备份服务中心", short="网站", crash="检测到异常退出",
                  restart="进程已重新拉起。", live="自动拉起次数: %d | 当前巡检: %s",
                  start=START_ZH, banner=BANNER_ZH),
}

# Patterns over the output; CRASH takes the task's name (escaped by crashes()).
CRASH = rb"\n\[\d\d:\d\d:\d\d\] Crash detected: %s\n"
RESTART = rb"\[\d\d:\d\d:\d\d\] Process restarted successfully\.\n"
# The notice of a task whose process list gave no answer three checks in a
# row; NOTICE takes the task's name (escaped by notices()).
NO_ANSWER = {"en-US": "No answer from the process list, nothing started",
             "zh-CN": "进程列表无应答，未拉起任何程序"}
NOTICE = rb"\n\[\d\d:\d\d:\d\d\] %s: %s\n"
STATUS = rb"\r\[Live\] [^\r\n]*"


def crashes(out, name=None):
    """How many crash lines `out` holds for task `name` (bytes), or for any."""
    pattern = CRASH % (re.escape(name) if name is not None else rb"[^\n]*")
    return len(re.findall(pattern, out))


def notices(out, name, culture="en-US"):
    """How many notices of no answer `out` holds for task `name` (bytes)."""
    pattern = NOTICE % (re.escape(NO_ANSWER[culture].encode()), re.escape(name))
    return len(re.findall(pattern, out))


def restarts(out):
    return len(re.findall(RESTART, out))


def restarts_shown(out, name):
    """The highest restart count the status line has shown for `name`."""
    counts = re.findall(rb"\r\[Live\] Restarts: (\d+) \| Monitoring: %s" % re.escape(name), out)
    return max((int(c) for c in counts), default=0)


# --- Waits ---

def wait_until(predicate, what, proc=None, timeout=None):
    """Waits for predicate() to give something true, and returns it. Fails at
    the deadline, or as soon as `proc` (anything with poll(), such as a
    Popen) has ended. `what` is the text of the failure, or a function that
    makes it."""
    end = time.monotonic() + (DEADLINE if timeout is None else timeout)
    while True:
        value = predicate()
        if value:
            return value
        ended = proc.poll() if proc is not None else None
        if ended is not None or time.monotonic() > end:
            # One last look: the condition may have come with the end.
            value = predicate()
            if value:
                return value
            text = what() if callable(what) else what
            if ended is not None:
                raise AssertionError("ended (status %s) while waiting for %s" % (ended, text))
            raise AssertionError("timed out waiting for " + text)
        time.sleep(POLL)


def stays(value, want, passes, more=PASSES, what="the value", proc=None):
    """Waits until value() == want, then checks that it stays so while
    passes() (a count of supervision passes, such as the probes recorded)
    grows by `more`."""
    wait_until(lambda: value() == want, lambda: "%s to be %r (it is %r)" % (what, want, value()),
               proc)
    target = passes() + more

    def held():
        done = passes() >= target  # counted first: the value read next is as late
        got = value()
        if got != want:
            raise AssertionError("%s reached %r, then became %r" % (what, want, got))
        return done

    wait_until(held, "%d more passes" % more, proc)


def settles(value, passes, more=PASSES, what="the value", proc=None, accept=lambda v: True):
    """Waits until value() has stayed the same while passes() grew by
    `more`, and the value is one `accept` takes; returns it. For counts whose
    end value a loaded machine may change."""
    seen = {}

    def settled():
        count = passes()
        got = value()
        if seen.get("value") != got or "at" not in seen:
            seen.update(value=got, at=count)
            return False
        return accept(got) and count >= seen["at"] + more

    wait_until(settled, lambda: "%s to settle (last %r)" % (what, seen.get("value")), proc)
    return seen["value"]


class Running:
    """A started process (a Popen) whose standard output, when it is a pipe,
    is collected on a thread of its own."""

    def __init__(self, proc):
        self.proc = proc
        self.buf = bytearray()
        self.lock = threading.Lock()
        self.reader = None
        if proc.stdout is not None:
            self.reader = threading.Thread(target=self._read, daemon=True)
            self.reader.start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk:
                return
            with self.lock:
                self.buf += chunk

    def output(self):
        with self.lock:
            return bytes(self.buf)

    def poll(self):
        """The exit status once the process has ended and all its output is in;
        None before."""
        if self.reader is not None and self.reader.is_alive():
            return None
        return self.proc.poll()

    def wait_for(self, predicate, what="the output"):
        """Waits until predicate(output) holds; returns the output."""
        def met():
            out = self.output()
            return predicate(out) and [out]

        return wait_until(met, lambda: "%s; output so far:\n%r" % (what, self.output()[-3000:]),
                          self)[0]

    def wait_for_text(self, text, count=1):
        return self.wait_for(lambda out: out.count(text) >= count, "%r %d times" % (text, count))

    def join_reader(self):
        if self.reader is not None:
            self.reader.join(DEADLINE)
            self.reader = None
        if self.proc.stdout is not None:
            self.proc.stdout.close()


# --- Files ---

def pids():
    """The pids in /proc, as the names of their folders; processes that start
    or end meanwhile may or may not be among them."""
    return (entry for entry in os.listdir("/proc") if entry.isdigit())


def read(path):
    """A file's bytes; none when it does not exist."""
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def lines(path):
    """A log's lines as text; none when it does not exist."""
    return read(path).decode("utf-8", "replace").splitlines()


def readme_section(*titles, readme="README.md"):
    """The text of a section of README.md (or of `readme`), from the line
    after its heading to the next heading of the same or a higher level;
    several titles name a section inside the one before. The tests take
    commands from here, so that the README cannot show one they do not run."""
    text = read(os.path.join(ROOT, readme)).decode()
    for title in titles:
        heading = re.search(r"^(#+) %s\n" % re.escape(title), text, re.M)
        assert heading, "%s has no section %r" % (readme, " / ".join(titles))
        end = re.compile(r"^#{1,%d} " % len(heading.group(1)), re.M).search(text, heading.end())
        text = text[heading.end():end.start() if end else len(text)]
    return text


def readme_commands(*titles):
    """The lines of a README section's code blocks (indented by four), the
    indentation taken off."""
    return [l[4:] for l in readme_section(*titles).splitlines() if l.startswith("    ")]


def write_script(path, body):
    """Writes an executable shell script, in place of whatever `path` named
    (never through a link to a stand-in)."""
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


class Sandbox:
    """A fresh folder for one test: `cwd`, the working directory Sentrel runs
    in, and `bin`, a folder that comes first on the PATH its commands are
    found through."""

    def __init__(self, prefix="sentrel-"):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.cwd = self.mkdir("work")
        self.bin = self.mkdir("bin")
        # Sentrel refuses a task file in a folder, or of a mode, that other
        # users may write: the umask the tests run under must not decide.
        os.chmod(self.cwd, 0o755)

    def mkdir(self, name):
        path = os.path.join(self.root, name)
        os.mkdir(path)
        return path

    def path(self, *parts):
        """A path in the working directory."""
        return os.path.join(self.cwd, *parts)

    def file(self, name):
        """A path beside the working directory, for logs and fixtures."""
        return os.path.join(self.root, name)

    def write_tasks(self, content):
        if isinstance(content, str):
            content = content.encode("utf-8")
        with open(self.path("tasks.txt"), "wb") as f:
            f.write(content)
        os.chmod(self.path("tasks.txt"), 0o644)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Terminal:
    """A real terminal: a tmux server of its own, in `box`, whose one
    session, `columns` wide and 40 rows high, runs the shell command
    `command`; read back as a screen, as a person sees it. With
    `ambiguous_wide`, it draws East Asian ambiguous characters two columns
    wide, as a terminal set for CJK text does (see wide_ambiguous_locales)."""

    def __init__(self, box, command, columns=120, ambiguous_wide=False):
        self.sock, self.conf = box.file("tmux.sock"), box.file("tmux.conf")
        self.columns = columns
        with open(self.conf, "w") as f:
            f.write("set -g history-limit 200000\nset -g status off\n")
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        if ambiguous_wide:
            self.env["LOCPATH"] = wide_ambiguous_locales()
        self.run("-u", "new-session", "-d", "-s", "s", "-x", str(columns), "-y", "40", command)

    def run(self, *args, check=True):
        """Runs a tmux command against this server; returns its output."""
        return subprocess.run(["tmux", "-S", self.sock, "-f", self.conf] + list(args),
                              env=self.env, check=check, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE).stdout

    def screen(self):
        """The rows of the screen and of what scrolled off it, as bytes,
        without the blank rows before and after the text, each time stamp
        that starts a row shown as "[T] "."""
        rows = self.run("capture-pane", "-p", "-S", "-", "-t", "s").split(b"\n")
        while rows and not rows[-1].strip():
            rows.pop()
        while rows and not rows[0].strip():
            rows.pop(0)
        return [re.sub(rb"^\[\d\d:\d\d:\d\d\] ", b"[T] ", r) for r in rows]

    def close(self):
        """Ends the server, and with it what runs in the session."""
        self.run("kill-server", check=False)


_wide_locales = []


def wide_ambiguous_locales():
    """A folder for LOCPATH whose C.UTF-8 and en_US.UTF-8 (the locales tmux
    tries first, whatever the environment says) give East Asian ambiguous
    characters two columns, as xterm's -cjk_width does: Debian's UTF-8
    character map with those widths added, compiled once a run by
    localedef. tmux counts columns by the C library's wcwidth."""
    if _wide_locales:
        return _wide_locales[0]
    charmap = "/usr/share/i18n/charmaps/UTF-8.gz"
    if not os.path.exists(charmap) or shutil.which("localedef") is None:
        raise AssertionError("%s or localedef missing (scripts/lib/install-deps locales)"
                             % charmap)
    root = tempfile.mkdtemp(prefix="sentrel-locales-")
    atexit.register(shutil.rmtree, root, True)
    with gzip.open(charmap, "rt", encoding="ascii", errors="replace") as f:
        text = f.read()
    start = text.index("\nWIDTH\n")
    end = text.index("\nEND WIDTH", start)
    listed = set()
    for m in re.finditer(r"<U([0-9A-F]+)>(?:\.\.\.<U([0-9A-F]+)>)?\s+\d", text[start:end]):
        listed.update(range(int(m.group(1), 16), int(m.group(2) or m.group(1), 16) + 1))
    name = lambda c: "<U%04X>" % c if c <= 0xFFFF else "<U%08X>" % c  # noqa: E731
    wide, first = [], None
    for c in range(0x110001):
        ambiguous = c < 0x110000 and c not in listed and unicodedata.east_asian_width(chr(c)) == "A"
        if ambiguous and first is None:
            first = c
        elif not ambiguous and first is not None:
            wide.append("%s...%s 2" % (name(first), name(c - 1)) if c - 1 > first
                        else "%s 2" % name(first))
            first = None
    path = os.path.join(root, "UTF-8-WIDE")
    with open(path, "w", encoding="ascii") as f:
        f.write(text[:end] + "\n" + "\n".join(wide) + text[end:])
    done = subprocess.run(["localedef", "-c", "-i", "C", "-f", path,
                           os.path.join(root, "C.UTF-8")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not os.path.exists(os.path.join(root, "C.UTF-8", "LC_CTYPE")):
        raise AssertionError("localedef failed: %r" % done.stdout[-2000:])
    shutil.copytree(os.path.join(root, "C.UTF-8"), os.path.join(root, "en_US.UTF-8"))
    _wide_locales.append(root)
    return root


# --- What a console shows: columns, wrapping, the cut of a drawing ---

codecs.register_error("sentrel-each-byte", lambda e: ("\ufffd" * (e.end - e.start), e.end))


def console_text(data):
    """Bytes as a console shows them: each byte outside a well-formed UTF-8
    sequence as U+FFFD."""
    return data.decode("utf-8", "sentrel-each-byte")


def cells(c, ambiguous_wide=False):
    """The columns a terminal gives the character `c`; with
    `ambiguous_wide`, a terminal set for CJK text."""
    return 2 if unicodedata.east_asian_width(c) in ("WFA" if ambiguous_wide else "WF") else 1


def cut(text, columns, ambiguous_wide=False):
    """The longest start of `text` that takes at most `columns` columns."""
    used = 0
    for i, c in enumerate(text):
        used += cells(c, ambiguous_wide)
        if used > columns:
            return text[:i]
    return text


def wrapped(text, columns, ambiguous_wide=False):
    """The rows a line of text takes in a window `columns` wide: a character
    that does not fit goes to the next row. Each row without its trailing
    blanks, as Terminal.screen gives it, with a time stamp at its start
    shown as "[T] "."""
    rows, row, used = [], "", 0
    for c in text:
        if used + cells(c, ambiguous_wide) > columns:
            rows.append(row)
            row, used = "", 0
        row += c
        used += cells(c, ambiguous_wide)
    rows.append(row)
    rows = [r.rstrip(" ").encode() for r in rows]
    rows[0] = re.sub(rb"^\[\d\d:\d\d:\d\d\] ", b"[T] ", rows[0])
    return rows


def message_rows(rows, at, text, columns, exact, ambiguous_wide=False):
    """How many rows from `at` hold the message `text` whole (a line feed
    before it asks for a blank row first); 0 when they do not. `exact`: as
    a terminal `columns` wide wraps it; otherwise wrapped anyhow, the rows
    read together without their blanks (Wine's console wraps at its own
    count of cells, and a terminal may wrap its rows again)."""
    blank = text.startswith("\n")
    if blank and (at >= len(rows) or rows[at] != b""):
        return 0
    at += blank
    want = wrapped(text.lstrip("\n"), columns, ambiguous_wide)
    if exact:
        return blank + len(want) if rows[at:at + len(want)] == want else 0
    whole, joined = b"".join(want).replace(b" ", b""), b""
    for end in range(at, len(rows)):
        if not rows[end]:
            return 0
        joined += rows[end].replace(b" ", b"")
        if joined == whole:
            return blank + end + 1 - at
        if not whole.startswith(joined):
            return 0
    return 0


def check_screen(rows, columns, head, messages, drawings, exact=True, ambiguous_wide=False,
                 counted_wide=None):
    """Fails unless the screen `rows` (Terminal.screen) is what a window
    `columns` wide must show: the lines of `head` (text) from its top, then
    only whole messages, each one of `messages` (text: a crash line with the
    line feed before it, or a restart line, with any time stamp), and, on
    the last row alone, a drawing: one of `drawings` (text after "\r") cut
    to the window's width less one column. A row of an older drawing, a
    drawing that wrapped or a message glued to one matches none of these.
    `exact`: messages wrap as on a terminal (see message_rows).
    `ambiguous_wide`: the terminal draws ambiguous characters two columns
    wide; `counted_wide`: Sentrel counts them so (by default, as the
    terminal draws them)."""
    if counted_wide is None:
        counted_wide = ambiguous_wide
    at = 0
    for line in head:
        taken = message_rows(rows, at, line, columns, exact, ambiguous_wide)
        if not taken:
            raise AssertionError("the screen does not start with the banner: %r" % rows[:8])
        at += taken
    shown = [cut(d, columns - 1, counted_wide).rstrip(" ").encode() for d in drawings]
    while at < len(rows):
        taken = next((n for n in (message_rows(rows, at, m, columns, exact, ambiguous_wide)
                                  for m in messages) if n), 0)
        if taken:
            at += taken
            continue
        if at == len(rows) - 1 and rows[at] in shown:
            return
        raise AssertionError("row %d of %d, %r, is no whole message nor the last drawing;"
                             " the screen there:\n%s" % (at, len(rows), rows[at], b"\n".join(
                                 rows[max(0, at - 6):at + 6]).decode("utf-8", "replace")))


class DyingTasks:
    """What a console shows while tasks whose programs die are restarted at
    every pass: by default three with long names, ASCII and Chinese, one of
    them cut by the status line at 35 bytes, inside a character; in the
    language `culture` (SCREEN). The console tests on Linux (a terminal)
    and under Wine (Wine's console) read their screens against it."""

    NAMES = [b"Database backup service, nightly run", "数据库备份服务中心".encode(),
             LONG_NAME_ZH.encode()]
    # Names full of East Asian ambiguous characters, which an East Asian
    # console draws two columns wide: one that the status line cuts at 35
    # bytes, inside a character, and one it shows whole.
    AMBIGUOUS = ["1号“数据库”·备份—夜间…全量".encode(), "Backup · “nightly” — full…".encode()]

    def __init__(self, culture, names=None):
        self.t = SCREEN[culture]
        self.names = list(self.NAMES if names is None else names)
        # What the status line names: a name of more than 35 bytes is cut.
        self.shown = [n if len(n) <= 35 else n[:32] + b"..." for n in self.names] + [b""]

    def head(self):
        """The banner, the separator and the start message, as rows."""
        t = self.t
        return [t["banner"].decode().rstrip("\n"), "-" * 50, t["start"].decode().rstrip("\n")]

    def messages(self):
        """Each task's crash line, with the line feed before it, and the
        restart line, with any time stamp."""
        t = self.t
        return ["\n[00:00:00] %s: %s" % (t["crash"], console_text(n))
                for n in self.names] + ["[00:00:00] " + t["restart"]]

    def drawings(self, restarts):
        """The drawings that may stand on a screen read before `restarts`
        restart lines were printed: the count is taken before its line is
        printed, by a pass of each task at most."""
        return ["[Live] " + self.t["live"] % (n, console_text(name))
                for n in range(restarts + len(self.names) + 1) for name in self.shown]


# --- The recorder's log (tests/recorder.cc) ---

def calls(log):
    """The calls the recorder (tests/recorder.cc), or a test double that logs
    as it does (the Wine tasklist double), logged: for each, its arguments,
    each in <>. A line still being written is not one yet."""
    text = read(log).decode("utf-8", "replace")
    return [l.split("\t")[1] for l in text[:text.rfind("\n") + 1].splitlines()]


def arguments(call):
    """A recorded call's arguments as a list (none of them may hold "><")."""
    return call[1:-1].split("><") if call else []


def call(*args):
    """A recorded call's arguments: each in <>."""
    return "".join("<%s>" % a for a in args)


def probe_call(image):
    """The recorded call of the presence probe for `image`."""
    return call("/NH", "/FO", "CSV", "/FI", "IMAGENAME eq " + image)


def start_call(path):
    """The recorded call of the shell that restarts `path`."""
    return call("/C", "start", "", path)


def probed_images(log):
    """The image names the recorded tasklist was asked about, in order."""
    return [m.group(1) for m in (re.search(r"<IMAGENAME eq (.*)>$", l) for l in calls(log)) if m]


class _TimedResult(unittest.TextTestResult):
    """Says after each test, when the run names them, how long it took, so
    that a slow one shows."""

    def startTest(self, test):
        self._started = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        if self.showAll:
            self.stream.writeln("    %.1f s" % (time.monotonic() - self._started))


class _LoaderExcept(unittest.TestLoader):
    """Loads every test of a module but those of the classes named, so that
    two runs, one given the names and one given "--except" and the names,
    run every test of the file between them, a class added later included."""

    def __init__(self, names):
        super().__init__()
        self.names = set(names)

    def loadTestsFromModule(self, module, *args, **kw):
        missing = sorted(n for n in self.names if not isinstance(getattr(module, n, None), type))
        if missing:
            raise SystemExit("--except: no test class %s" % ", ".join(missing))
        suite = super().loadTestsFromModule(module, *args, **kw)
        return unittest.TestSuite(t for t in _tests(suite) if type(t).__name__ not in self.names)


def _tests(suite):
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from _tests(t)
        else:
            yield t


def main(**kw):
    """Runs the calling file's tests, as unittest.main does, and fails when
    none of them ran. A skipped test is never silent: each is named with its
    reason on standard error and, when SENTREL_SKIP_LOG names a file, added
    to it, so that the test command can show it even where the runner keeps
    a passing test's output to itself (CTest).

    "--except NAME..." as the arguments runs every test but those of the
    classes named."""
    kw.setdefault("testRunner", unittest.TextTestRunner(resultclass=_TimedResult,
                                                        verbosity=kw.pop("verbosity", 1)))
    if sys.argv[1:2] == ["--except"]:
        kw["testLoader"] = _LoaderExcept(sys.argv[2:])
        kw["argv"] = sys.argv[:1]
    result = unittest.main(exit=False, **kw).result
    if result.skipped:
        where = os.path.basename(sys.argv[0])
        notes = "".join("SKIPPED %s: %s: %s\n" % (where, test.id(), reason)
                        for test, reason in result.skipped)
        sys.stderr.write(notes)
        if os.environ.get("SENTREL_SKIP_LOG"):
            with open(os.environ["SENTREL_SKIP_LOG"], "a") as f:
                f.write(notes)
    # A file in which nothing ran (every test skipped, or a name given that
    # matches none) has tested nothing, and must not pass.
    if result.testsRun == len(result.skipped):
        sys.stderr.write("FAILED %s: no test ran\n" % os.path.basename(sys.argv[0]))
        sys.exit(1)
    sys.exit(0 if result.wasSuccessful() else 1)
