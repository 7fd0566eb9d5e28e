"""Runs the built sentrel as a user would: in a fresh directory with its own
tasks.txt, stand-in commands on PATH, and real processes to supervise. What
the Linux tests need beyond the shared kit (tests/kit.py): the processes of
/proc, and sentrel itself.

SENTREL names the executable, SENTREL_STANDINS the folder of the Linux
stand-ins for tasklist, cmd and powershell, SENTREL_IDLE the program to
supervise and SENTREL_RECORDER the command recorder (CTest sets them).
"""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import kit  # noqa: E402
from kit import DEADLINE, ROOT, pids, write_script  # noqa: E402,F401

SENTREL = os.environ.get("SENTREL", os.path.join(ROOT, "build", "sentrel"))
STANDINS = os.environ.get("SENTREL_STANDINS", os.path.join(ROOT, "build", "standins"))
IDLE = os.environ.get("SENTREL_IDLE", os.path.join(ROOT, "build", "testbin", "idle"))
RECORDER = os.environ.get("SENTREL_RECORDER", os.path.join(ROOT, "build", "testbin", "recorder"))

# Sanitizer builds reserve and keep far more memory than a plain one.
SANITIZED = b"__asan_init" in open(SENTREL, "rb").read() if os.path.exists(SENTREL) else False


class Sandbox(kit.Sandbox):
    """The kit's sandbox, with the powershell stand-in on PATH naming
    `culture` (none when it is None) and programs to supervise."""

    def __init__(self, culture="en-US"):
        super().__init__("sentrel-e2e-")
        self.procs = []
        self.culture = culture
        self.standins = STANDINS  # the folder of the stand-ins on PATH
        if culture is not None:
            self.standin("powershell")

    def standin(self, name):
        """Puts the stand-in `name` on PATH alone, for runs without the others."""
        os.symlink(os.path.join(self.standins, name), os.path.join(self.bin, name))

    def recorder(self, name, then=None, echo=False):
        """Puts on PATH a copy of the recorder (tests/recorder.cc) as the
        command `name`, which logs each call, then runs `then` (a path) with
        the same arguments, or with `echo` prints them back (a tasklist that
        does so finds every process it is asked about). Returns the log's
        path; kit.calls() gives the calls."""
        path = os.path.join(self.bin, name)
        if os.path.lexists(path):
            os.remove(path)
        shutil.copy(RECORDER, path)
        then = "/bin/echo" if echo else then
        if then:
            with open(path + ".then", "w") as f:
                f.write(then)
        return path + ".log"

    def program(self, name):
        """A copy of the idle test program named `name`, outside the working
        directory; returns its full path."""
        folder = os.path.join(self.root, "programs")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        shutil.copy(IDLE, path)
        return path

    def open_to_others(self):
        """Lets another user run Sentrel here: the sandbox's folders open to
        all, and copies of Sentrel and of the stand-ins in it, the copy of
        Sentrel's path returned (the build folder may lie where only root can
        go, such as a clone in /root). Stand-ins on PATH from here on are the
        copies. The working directory and the sandbox above it stay
        writable by root alone: Sentrel refuses a task file that others
        could replace."""
        os.chmod(self.root, 0o755)
        os.chmod(self.bin, 0o777)
        os.chmod(self.cwd, 0o755)
        self.standins = shutil.copytree(STANDINS, os.path.join(self.root, "standins"))
        for name in os.listdir(self.bin):
            link = os.path.join(self.bin, name)
            if os.path.islink(link) and os.path.dirname(os.readlink(link)) == STANDINS:
                os.remove(link)
                os.symlink(os.path.join(self.standins, name), link)
        return shutil.copy(SENTREL, os.path.join(self.root, "sentrel"))

    def wait_log(self, log, count=1):
        """Waits until `log` holds at least `count` calls; returns them."""
        kit.wait_until(lambda: len(kit.calls(log)) >= count,
                       lambda: "%s: %d calls, wanted %d" % (log, len(kit.calls(log)), count))
        return kit.calls(log)

    def wait_passes(self, log, more, proc=None):
        """Waits until `more` further calls have been logged."""
        target = len(kit.calls(log)) + more
        kit.wait_until(lambda: len(kit.calls(log)) >= target, "%d more calls of %s" % (more, log),
                       proc)

    def env(self, standins=True, extra=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        parts = [self.bin] + ([self.standins] if standins else []) + ["/usr/bin", "/bin"]
        env["PATH"] = ":".join(parts)
        env["LANG"] = "C.UTF-8"
        if self.culture is not None:
            # The stand-in reads the culture from the locale: zh_CN for zh-CN.
            env["LC_MESSAGES"] = self.culture.replace("-", "_")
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

    def run(self, **kw):
        """Runs sentrel to its end; returns (exit status, output bytes)."""
        s = Sentrel(self, **kw)
        rc = s.wait()
        return rc, s.output()

    def cleanup(self):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                pass
            p.wait()
        left = left_running(os.path.realpath(self.root))
        super().cleanup()
        if left:
            raise AssertionError("the test left running: " + ", ".join(left))


NOBODY = 65534

# Scripts that run until they are killed, for a shell and for Python.
SH_LOOP = "#!/bin/sh\nwhile :; do sleep 1; done\n"
PY_LOOP = "#!/usr/bin/env python3\nimport time\nwhile True:\n    time.sleep(1)\n"


def own_number():
    """A number of this process that no other process running on the machine
    has (below 2**24): the pid alone repeats from one PID namespace to the
    next, and each suite runs in one of its own (scripts/lib/own-processes)."""
    namespace = os.stat("/proc/self/ns/pid").st_ino
    return (namespace * 4194304 + os.getpid()) % 16777213


def become_nobody(uid=NOBODY):
    """Drops root for the user nobody, or for the user id `uid` in nobody's
    group (in a child, before it runs Sentrel). A user id of its own keeps a
    test's per-user limits apart from every other process."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(uid)


def status_text(pid, field):
    """A line's value from /proc/PID/status, such as "Z (zombie)" for State."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return line.split(":", 1)[1].strip()
    raise AssertionError("no %s for %d" % (field, pid))


def main_thread_ended(pid):
    """Whether the main thread of process `pid` has ended while others run."""
    try:
        return status_text(pid, "State")[0] == "Z" and int(status_text(pid, "Threads")) > 1
    except (OSError, AssertionError):
        return False


# Python ending its main thread while another thread waits.
PY_MAIN_EXIT = ("import ctypes, threading, time\n"
                "threading.Thread(target=time.sleep, args=(600,)).start()\n"
                "ctypes.CDLL(None).pthread_exit(None)\n")


BINFMT = "/proc/sys/fs/binfmt_misc"


def binfmt_interpreters():
    """{real path: path as registered} of the interpreters the kernel's
    binfmt_misc runs programs through, such as qemu for arm64 programs on an
    x86-64 machine."""
    found = {}
    try:
        names = os.listdir(BINFMT)
    except OSError:
        return found
    for name in names:
        try:
            with open(os.path.join(BINFMT, name)) as f:
                for line in f:
                    if line.startswith("interpreter "):
                        path = line[len("interpreter "):].rstrip("\n")
                        found[os.path.realpath(path)] = path
        except OSError:
            pass
    return found


def program_of(pid, interpreters):
    """The program process `pid` runs: its executable or, when the kernel runs
    it through a binfmt_misc interpreter, the file it was started as, which
    the kernel puts after the interpreter's path on the command line."""
    exe = os.readlink("/proc/%s/exe" % pid)
    if exe not in interpreters:
        return exe
    with open("/proc/%s/cmdline" % pid, "rb") as f:
        args = f.read().split(b"\0")
    if len(args) < 2 or os.fsdecode(args[0]) != interpreters[exe]:
        return exe
    cwd = os.readlink("/proc/%s/cwd" % pid)
    return os.path.normpath(os.path.join(cwd, os.fsdecode(args[1])))


def status_field(pid, field):
    """A number from /proc/PID/status, such as Threads or VmHWM (in KiB)."""
    return int(status_text(pid, field).split()[0])


def pids_of(exe_path):
    """Pids of running processes whose program is `exe_path`."""
    interpreters = binfmt_interpreters()
    found = []
    for entry in pids():
        try:
            if program_of(entry, interpreters) == exe_path:
                found.append(int(entry))
        except OSError:
            pass
    return found


def script_pids(script_path):
    """Pids of running processes that run the script `script_path`: their first
    argument after the options names it, directly or from their working
    directory. A zombie has no arguments left, so it does not count, and
    neither does a child that the script's interpreter has forked and not yet
    turned into another program (a shell loop running `sleep`)."""
    found = []
    for entry in pids():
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
    parents = {}
    for pid in found:
        try:
            parents[pid] = status_field(pid, "PPid")
        except (OSError, AssertionError):
            pass
    return [pid for pid in found if pid in parents and parents[pid] not in found]


def left_running(root):
    """Processes that run a program of the folder `root` or work in it, and
    have not ended a few seconds after the test's cleanups (which kill what
    they started without waiting for it): a program that outlived its test.
    They are killed, and named."""
    interpreters = binfmt_interpreters()

    def inside():
        found = {}
        for entry in pids():
            if int(entry) == os.getpid():
                continue
            for where in (lambda: program_of(entry, interpreters),
                          lambda: os.readlink("/proc/%s/cwd" % entry)):
                try:
                    path = where()
                except OSError:
                    continue
                if path == root or path.startswith(root + "/"):
                    found[int(entry)] = path
        return found

    deadline = time.monotonic() + 3
    found = inside()
    while found and time.monotonic() < deadline:
        time.sleep(0.05)
        found = inside()
    for pid in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return ["%d (%s)" % (pid, path) for pid, path in sorted(found.items())]


def kill_all(exe_path):
    for pid in pids_of(exe_path) + script_pids(exe_path):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def process_stats():
    """(pid, fields) for each process: the fields of /proc/PID/stat after its
    name, read as bytes, since a name need not be UTF-8, nor whole where the
    kernel cut it, and may hold blanks and parentheses. fields[0] is the
    state, [1] the parent's pid, [2] the process group. A process that ends
    meanwhile is left out."""
    for entry in pids():
        try:
            with open("/proc/%s/stat" % entry, "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        yield int(entry), fields


def group_members(pgid):
    """Pids of the processes in process group `pgid` that have not ended."""
    return [pid for pid, fields in process_stats()
            if int(fields[2]) == pgid and fields[0] != b"Z"]


def end_sentrel(sentrel):
    """Kills Sentrel with the commands it was running (its process group: a
    cmd about to start a program), and waits for them to end."""
    try:
        os.killpg(sentrel.proc.pid, signal.SIGKILL)
    except OSError:
        pass
    sentrel.stop()
    kit.wait_until(lambda: not group_members(sentrel.proc.pid), "Sentrel's commands to end")


def end_what_it_started(sentrel, *exe_paths):
    """Cleanup for a test whose Sentrel may have started copies of the
    programs `exe_paths`: Sentrel is ended with its commands, and then every
    copy, so that nothing runs on even after a failure."""
    end_sentrel(sentrel)
    for exe in exe_paths:
        kill_all(exe)


class Sentrel(kit.Running):
    """A running sentrel whose standard output is collected. `exe` runs
    another sentrel than the built one, such as an installed launcher."""

    def __init__(self, box, standins=True, env=None, stdout=None, exe=None, preexec_fn=None):
        super().__init__(subprocess.Popen(
            [exe or SENTREL], cwd=box.cwd, env=box.env(standins, env), stdin=subprocess.DEVNULL,
            stdout=stdout if stdout is not None else subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec_fn))

    def wait(self):
        rc = self.proc.wait(DEADLINE)
        self._close()
        return rc

    def stop(self):
        """Kills Sentrel (SIGKILL, which it cannot catch, rather than the
        Ctrl+C that ends it in use); the programs it started live on."""
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self._close()

    def _close(self):
        self.join_reader()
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
        self.addCleanup(self.box.cleanup)

    def sandbox(self, culture="en-US"):
        """One more sandbox, for a case of its own."""
        box = Sandbox(culture)
        self.addCleanup(box.cleanup)
        return box

    def start(self, box=None, **kw):
        s = (box or self.box).start(**kw)
        self.running.append(s)
        # Cleanups run newest first: this one before those the test added
        # before it started Sentrel. A program such a cleanup kills while
        # Sentrel still watches it would be started again, and that copy
        # would outlive the test.
        self.addCleanup(end_sentrel, s)
        return s

