"""Runs the built sentrel as a user would: in a fresh directory with its own
tasks.txt, stand-in commands on PATH, and real processes to supervise.

SENTREL names the executable and SENTREL_STANDINS the folder of the Linux
stand-ins for tasklist, cmd and powershell (CTest sets both).
"""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SENTREL = os.environ.get("SENTREL", os.path.join(ROOT, "build", "sentrel"))
STANDINS = os.environ.get("SENTREL_STANDINS", os.path.join(ROOT, "build", "standins"))
IDLE = os.environ.get("SENTREL_IDLE", os.path.join(ROOT, "build", "testbin", "idle"))

# Generous: the machine may be loaded. Nothing is timed, only bounded.
DEADLINE = 60.0

SEPARATOR = b"-" * 50 + b"\n"
BANNER_EN = b"Tamlex v1.0 | Sentrel | sentrel.example\n"
BANNER_ZH = b"Tamlex v1.0 | Halbryn | sentrel.example\n"


def write_script(path, body):
    """Writes an executable shell script."""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


class Sandbox:
    """A fresh working directory and a bin folder that comes first on PATH."""

    def __init__(self, culture="en-US"):
        self.root = tempfile.mkdtemp(prefix="sentrel-e2e-")
        self.cwd = os.path.join(self.root, "work")
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.cwd)
        os.mkdir(self.bin)
        self.procs = []
        if culture is not None:
            self.powershell(culture)

    def path(self, *parts):
        return os.path.join(self.cwd, *parts)

    def powershell(self, culture):
        """A powershell double that prints a culture table naming `culture`."""
        write_script(os.path.join(self.bin, "powershell"),
                     "printf '\\nLCID Name DisplayName\\n---- ---- -----------\\n0    %s x\\n\\n'\n"
                     % culture)

    def recorder(self, name, then=None):
        """A `name` on PATH that appends its arguments to NAME.log (one line
        per call, each argument in <>) and then runs `then` (a path) with the
        same arguments, if given. Returns the log's path."""
        log = os.path.join(self.root, name + ".log")
        # One append per call, so that calls at the same moment never mix.
        body = 'line=""\nfor a in "$@"; do line="$line<$a>"; done\nprintf "%%s\\n" "$line" >> %s\n' % log
        if then:
            body += 'exec %s "$@"\n' % then
        write_script(os.path.join(self.bin, name), body)
        return log

    def read_log(self, log):
        if not os.path.exists(log):
            return []
        with open(log, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def program(self, name):
        """A copy of the idle test program named `name`, outside the working
        directory; returns its full path."""
        folder = os.path.join(self.root, "programs")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        shutil.copy(IDLE, path)
        return path

    def wait_log(self, log, count=1, timeout=DEADLINE):
        """Waits until `log` holds at least `count` calls; returns them."""
        end = time.monotonic() + timeout
        while len(self.read_log(log)) < count:
            if time.monotonic() > end:
                raise AssertionError("%s: %d calls, wanted %d" % (log, len(self.read_log(log)), count))
            time.sleep(0.05)
        return self.read_log(log)

    def write_tasks(self, content):
        if isinstance(content, str):
            content = content.encode("utf-8")
        with open(self.path("tasks.txt"), "wb") as f:
            f.write(content)

    def env(self, standins=True, extra=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        parts = [self.bin] + ([STANDINS] if standins else []) + ["/usr/bin", "/bin"]
        env["PATH"] = ":".join(parts)
        env["LANG"] = "C.UTF-8"
        env.update(extra or {})
        return env

    def spawn(self, argv, **kw):
        """Starts a helper process (a program to supervise) that is killed at
        cleanup."""
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def start(self, **kw):
        return Sentrel(self, **kw)

    def run(self, timeout=DEADLINE, **kw):
        """Runs sentrel to its end; returns (exit status, output bytes)."""
        s = Sentrel(self, **kw)
        rc = s.wait(timeout)
        return rc, s.output()

    def cleanup(self):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                pass
            p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


# Sanitizer builds reserve and keep far more memory than a plain one.
SANITIZED = b"__asan_init" in open(SENTREL, "rb").read() if os.path.exists(SENTREL) else False


def status_field(pid, field):
    """A number from /proc/PID/status, such as Threads or VmHWM (in KiB)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


def pids_of(exe_path):
    """Pids of running processes whose executable is `exe_path`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == exe_path:
                found.append(int(entry))
        except OSError:
            pass
    return found


def script_pids(script_path):
    """Pids of running processes that run the script `script_path`: their first
    argument after the options names it, directly or from their working
    directory. A zombie has no arguments left, so it does not count."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")[1:]
            script = next((a for a in args if not a.startswith(b"-")), b"")
            if script:
                script = os.path.join(os.readlink("/proc/%s/cwd" % entry).encode(), script)
                if os.path.normpath(script) == os.fsencode(script_path):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def kill_all(exe_path):
    for pid in pids_of(exe_path) + script_pids(exe_path):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class Sentrel:
    """A running sentrel whose standard output is collected. `exe` runs
    another sentrel than the built one, such as an installed launcher."""

    def __init__(self, box, standins=True, env=None, stdout=None, exe=None, preexec_fn=None):
        self.box = box
        self.buf = bytearray()
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            [exe or SENTREL], cwd=box.cwd, env=box.env(standins, env), stdin=subprocess.DEVNULL,
            stdout=stdout if stdout is not None else subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec_fn)
        self.reader = None
        if stdout is None:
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

    def wait_for(self, predicate, timeout=DEADLINE):
        """Waits until predicate(output) holds; returns the output."""
        end = time.monotonic() + timeout
        while True:
            out = self.output()
            if predicate(out):
                return out
            if time.monotonic() > end:
                raise AssertionError("timed out; output so far:\n%r" % out[-3000:])
            time.sleep(0.05)

    def wait_for_text(self, text, count=1, timeout=DEADLINE):
        return self.wait_for(lambda out: out.count(text) >= count, timeout)

    def wait(self, timeout=DEADLINE):
        rc = self.proc.wait(timeout)
        self._close()
        return rc

    def stop(self):
        """Ends sentrel as Ctrl+C would; the programs it started live on."""
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self._close()

    def _close(self):
        if self.reader:
            self.reader.join(DEADLINE)
            self.reader = None
        if self.proc.stdout:
            self.proc.stdout.close()
        if not self.proc.stderr.closed:
            # Sentrel writes nothing to standard error, ever.
            self.errors = self.proc.stderr.read()
            self.proc.stderr.close()
            assert self.errors == b"", "standard error: %r" % self.errors


class SentrelTest(unittest.TestCase):
    """A test case with a fresh Sandbox in self.box, cleaned up afterwards."""

    culture = "en-US"

    def setUp(self):
        self.box = Sandbox(self.culture)
        self.running = []
        self.addCleanup(self._cleanup)

    def start(self, **kw):
        s = self.box.start(**kw)
        self.running.append(s)
        return s

    def _cleanup(self):
        for s in self.running:
            s.stop()
        self.box.cleanup()
