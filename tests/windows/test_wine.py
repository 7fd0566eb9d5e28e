"""sentrel.exe end to end under Wine, each test in a fresh working directory.

SENTREL_WIN_BUILD names the MinGW build folder (sentrel.exe and doubles/);
WINEPREFIX must name a prefix that has been booted already. Wine's tasklist
prints nothing, so the project's own test double stands in for it; Wine's own
cmd.exe does the `start`.
"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("SENTREL_WIN_BUILD", os.path.join(ROOT, "build-win"))
SENTREL = os.path.join(BUILD, "sentrel.exe")
DOUBLES = os.path.join(BUILD, "doubles")

# Generous: Wine on a loaded machine is slow. Nothing is timed, only bounded.
DEADLINE = 120.0

SEPARATOR = b"-" * 50 + b"\n"
TEMPLATE_EN = (b"# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)\n"
               b"Watchdog | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n")
TEMPLATE_ZH = ("# 任务名 | 进程映像名 | 程序完整路径 | 轮询间隔(s/m/h)\n"
               "守护监控 | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n").encode()
CRASH = rb"\n\[\d\d:\d\d:\d\d\] Crash detected: %s\n"
RESTART = rb"\[\d\d:\d\d:\d\d\] Process restarted successfully\.\n"
STATUS = rb"\r\[Live\] [^\r\n]*"
# What Wine's console writes to a terminal besides the text: cursor moves,
# line erasing, showing and hiding the cursor.
ESCAPES = re.compile(rb"\x1b\[[?0-9;]*[A-Za-z]")


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def stop_wine():
    """Ends every Windows process of the prefix: Sentrel, the shells it
    started and the programs they started."""
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)


def wait_until(test, what, predicate):
    end = time.monotonic() + DEADLINE
    while True:
        value = predicate()
        if value:
            return value
        test.assertLess(time.monotonic(), end, "gave up waiting: " + what)
        time.sleep(0.1)


def read(path):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def lines(path):
    return read(path).decode("utf-8", "replace").splitlines()


class Sandbox:
    """A fresh working directory, a bin folder put first on Wine's PATH with
    the tasklist and powershell doubles, and a folder for programs."""

    def __init__(self, culture="en-US"):
        self.root = tempfile.mkdtemp(prefix="sentrel-wine-")
        self.cwd = self.mkdir("work")
        self.bin = self.mkdir("bin")
        self.programs = self.mkdir("programs")
        self.copy("tasklist.exe", self.bin)
        self.copy("powershell.exe", self.bin)
        self.env = dict(os.environ)
        self.env.update({
            "WINEPATH": winpath(self.bin),
            "TEST_CULTURE": culture,
            "TASKLIST_LOG": winpath(self.file("tasklist.log")),
            "RECORDER_LOG": winpath(self.file("recorder.log")),
            "LANG": "C.UTF-8",
        })

    def mkdir(self, name):
        path = os.path.join(self.root, name)
        os.mkdir(path)
        return path

    def file(self, name):
        return os.path.join(self.root, name)

    def copy(self, double, folder, name=None):
        """Copies a double into `folder` under `name`; returns the copy's path."""
        dest = os.path.join(folder, name or double)
        shutil.copyfile(os.path.join(DOUBLES, double), dest)
        return dest

    def write_tasks(self, data):
        with open(os.path.join(self.cwd, "tasks.txt"), "wb") as f:
            f.write(data)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Running:
    """sentrel.exe started in the background, its standard output collected."""

    def __init__(self, argv, box):
        self.proc = subprocess.Popen(argv, cwd=box.cwd, env=box.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        self.out = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.collect, daemon=True)
        self.reader.start()

    def collect(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk:
                return
            with self.lock:
                self.out += chunk

    def output(self):
        with self.lock:
            return self.out

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        stop_wine()
        self.reader.join()
        self.proc.stdout.close()


class WineTest(unittest.TestCase):

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.remove)

    def run_to_end(self):
        """Runs sentrel.exe until it ends by itself; its output bytes."""
        done = subprocess.run(["wine", SENTREL], cwd=self.box.cwd, env=self.box.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=DEADLINE)
        self.assertEqual(done.returncode, 0)
        return done.stdout

    def start(self, argv=None):
        running = Running(argv or ["wine", SENTREL], self.box)
        self.addCleanup(running.stop)
        return running

    def wait_output(self, running, what, predicate):
        return wait_until(self, what + "; output so far: %r" % running.output()[-600:],
                          lambda: predicate(running.output()))


class StartUp(WineTest):

    def test_first_run_writes_template_and_ends(self):
        en = (b"Sentrel", b"[Init] Config file generated: tasks.txt\n"
              b"[Init] Please edit tasks.txt to set paths, then restart the app.\n", TEMPLATE_EN)
        zh = (b"Halbryn", ("[Init] 配置文件已生成: tasks.txt\n"
                           "[Init] 请编辑 tasks.txt 设置任务路径，然后重新运行。\n").encode(),
              TEMPLATE_ZH)
        # (culture printed, bytes the culture command floods both pipes with)
        cases = [("en-US", 0, en), ("zh-CN", 0, zh), ("ZH-cn", 0, zh), ("zh", 0, en),
                 # Either pipe left undrained would fill and hang the command.
                 ("zh-TW", 1 << 20, zh)]
        for culture, flood, (app, init, template) in cases:
            with self.subTest(culture=culture, flood=flood):
                box = Sandbox(culture)
                box.env["TEST_FLOOD"] = str(flood)
                self.addCleanup(box.remove)
                self.box = box
                out = self.run_to_end()
                self.assertEqual(
                    out, b"Tamlex v1.0 | " + app + b" | sentrel.example\n" + SEPARATOR + init +
                    SEPARATOR)
                self.assertEqual(read(os.path.join(box.cwd, "tasks.txt")), template)

    def test_unwritable_directory_says_so(self):
        # As root a directory's mode does not stop us; sysfs refuses new
        # files to everyone.
        if os.geteuid() == 0:
            self.box.cwd = "/sys/kernel"
        else:
            os.chmod(self.box.cwd, 0o555)
        for attempt in range(2):  # the next run does the same
            out = self.run_to_end()
            self.assertEqual(
                out, b"Tamlex v1.0 | Sentrel | sentrel.example\n" + SEPARATOR +
                b"[Error] Could not create tasks.txt in this directory.\n" + SEPARATOR)
            self.assertFalse(os.path.exists(os.path.join(self.box.cwd, "tasks.txt")))

    def test_comments_only_is_an_error(self):
        self.box.write_tasks(b"# nothing | here | at | all\r\n\r\n   # still nothing\n")
        out = self.run_to_end()
        self.assertEqual(
            re.sub(STATUS, b"", out),
            b"Tamlex v1.0 | Sentrel | sentrel.example\n" + SEPARATOR +
            b"[Start] Duruzoza running. Press Ctrl+C to exit.\n"
            b"\n[Error] No valid tasks found in tasks.txt.\n")


class Supervision(WineTest):

    def test_long_image_name_is_found_and_restarted_when_killed(self):
        # Longer than the 25 columns of tasklist's table: only the CSV form
        # shows it whole.
        name = "supervised-long-name-01234.exe"
        exe = self.box.copy("idle.exe", self.box.programs, name)
        starts, stop = exe + ".log", exe + ".stop"
        self.box.write_tasks(b"Long | %s | %s | 500ms\n" % (name.upper().encode(),
                                                            winpath(exe).encode()))
        probes = self.box.file("tasklist.log")
        s = self.start()

        def counts():
            return len(lines(starts)), len(re.findall(CRASH % b"Long", s.output()))

        def steady():
            """Start and crash counts once four passes in a row changed
            neither. Wine may start a program more slowly than a pass, so a
            second copy right after a restart is no fault; a program that is
            never seen running never gets steady."""
            end = time.monotonic() + DEADLINE
            while True:
                self.assertLess(time.monotonic(), end, "never steady: %r" % (counts(),))
                before = counts()
                done = len(lines(probes)) + 4
                wait_until(self, "passes", lambda: len(lines(probes)) >= done)
                if counts() == before and before[0] > 0:
                    return before

        first = steady()
        self.assertGreaterEqual(first[1], 1)
        open(stop, "w").close()
        # Once a pass has found none of its copies, the program may run again.
        wait_until(self, "crash after the kill", lambda: counts()[1] > first[1])
        os.remove(stop)
        second = steady()
        self.assertGreater(second[0], first[0], "not restarted")
        out = s.output()
        self.assertEqual(len(re.findall(RESTART, out)), second[1])
        self.assertEqual(lines(probes)[0],
                         'tasklist /NH /FO CSV /FI "IMAGENAME eq %s"' % name.upper())


class StalledOutput(WineTest):

    def test_pipe_nobody_reads_does_not_stop_restarts(self):
        # Standard output is a one-page pipe, full before sentrel.exe starts.
        # The probe finds nothing, so every pass must still reach cmd.
        self.box.copy("recorder.exe", self.box.bin, "tasklist.exe")
        self.box.copy("recorder.exe", self.box.bin, "cmd.exe")
        self.box.write_tasks(b"Gone | gone.exe | C:\\gone.exe | 200ms\n")
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ
        os.set_blocking(w, False)
        try:
            while True:
                os.write(w, b"." * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(w, True)
        proc = subprocess.Popen(["wine", SENTREL], cwd=self.box.cwd, env=self.box.env,
                                stdin=subprocess.DEVNULL, stdout=w, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(w)

        def stop():
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            stop_wine()

        self.addCleanup(stop)
        log = self.box.file("recorder.log")
        wait_until(self, "three restarts through cmd",
                   lambda: sum(1 for l in lines(log) if l.endswith('cmd /C start "" C:\\gone.exe'))
                   >= 3)


class CommandLines(WineTest):

    def test_exact_command_lines_for_tasklist_and_cmd(self):
        # (image name, ExePath as written in tasks.txt, cmd's command line)
        cases = [
            ("plain.exe", r"C:\Tools\app.exe", r'cmd /C start "" C:\Tools\app.exe'),
            ("blank.exe", r"C:\Program Files\App\app.exe",
             r'cmd /C start "" "C:\Program Files\App\app.exe"'),
            # Quotes around the whole path, as Explorer copies it, are dropped.
            ("quoted blank.exe", r'"C:\Program Files\App\app.exe"',
             r'cmd /C start "" "C:\Program Files\App\app.exe"'),
            ("quoted.exe", r'"C:\Tools\app.exe"', r'cmd /C start "" C:\Tools\app.exe'),
            ("inner quote.exe", r'C:\a"b.exe', r'cmd /C start "" C:\a\"b.exe'),
            ("trailing.exe", "C:\\Dir\\", 'cmd /C start "" C:\\Dir\\'),
            ("trailing blank.exe", "C:\\My Dir\\", 'cmd /C start "" "C:\\My Dir\\\\"'),
            ("slash quote.exe", '"C:\\My Dir\\"', 'cmd /C start "" "C:\\My Dir\\\\"'),
            # cmd's operators are quoted; variables are cmd's to expand.
            ("ampersand.exe", r"C:\R&D\app.exe", r'cmd /C start "" "C:\R&D\app.exe"'),
            ("quoted ampersand.exe", r'"C:\R&D\app.exe"', r'cmd /C start "" "C:\R&D\app.exe"'),
            ("caret.exe", r"C:\a^b\app.exe", r'cmd /C start "" "C:\a^b\app.exe"'),
            ("angles.exe", r"C:\a<b>c.exe", r'cmd /C start "" "C:\a<b>c.exe"'),
            ("variable.exe", r"%SystemRoot%\app.exe", r'cmd /C start "" %SystemRoot%\app.exe'),
            ("x.exe", r"C:\x\r.exe", r'cmd /C start "" C:\x\r.exe'),
            ("tab.exe", "C:\\a\tb.exe", 'cmd /C start "" "C:\\a\tb.exe"'),
            ("empty.exe", "", 'cmd /C start "" ""'),
            ("记事本.exe", r"C:\程序\记事本.exe", r'cmd /C start "" C:\程序\记事本.exe'),
        ]
        self.box.copy("recorder.exe", self.box.bin, "tasklist.exe")
        self.box.copy("recorder.exe", self.box.bin, "cmd.exe")
        self.box.write_tasks("".join("T%d | %s | %s | 1h\n" % (i, image, path)
                                     for i, (image, path, _) in enumerate(cases)).encode())
        s = self.start()
        log = self.box.file("recorder.log")
        wait_until(self, "every probe and restart recorded",
                   lambda: len(lines(log)) >= 2 * len(cases))
        self.wait_output(s, "restart lines",
                         lambda out: len(re.findall(RESTART, out)) == len(cases))
        recorded = {}
        for line in lines(log):
            module, command = line.split("\t", 1)
            recorded.setdefault(command, []).append(module)
        for image, path, cmd in cases:
            probe = 'tasklist /NH /FO CSV /FI "IMAGENAME eq %s"' % image
            for command, program in ((probe, "tasklist.exe"), (cmd, "cmd.exe")):
                with self.subTest(image=image, command=command):
                    self.assertIn(command, recorded)
                    module = recorded[command].pop()
                    self.assertEqual(module.lower(), (winpath(self.box.bin) + "\\" +
                                                      program).lower())
        self.assertEqual(sum(len(m) for m in recorded.values()), 0, recorded)


class Resolution(WineTest):

    def test_tasklist_in_working_directory_is_never_run(self):
        for skip_cwd in (False, True):
            with self.subTest(NoDefaultCurrentDirectoryInExePath=skip_cwd):
                self.box = Sandbox()
                self.addCleanup(self.box.remove)
                stray = self.box.copy("recorder.exe", self.box.cwd, "tasklist.exe")
                program = self.box.copy("recorder.exe", self.box.programs, "program.exe")
                self.box.write_tasks(b"Stray | program.exe | %s | 200ms\n" %
                                     winpath(program).encode())
                if skip_cwd:
                    self.box.env["NoDefaultCurrentDirectoryInExePath"] = ""
                s = self.start()
                log = self.box.file("recorder.log")
                # Every pass restarts: the program only records itself and ends.
                wait_until(self, "restarts", lambda: len(lines(log)) >= 3)
                s.stop()
                modules = {line.split("\t")[0].lower() for line in lines(log)}
                self.assertEqual(modules, {winpath(program).lower()})
                self.assertNotIn(winpath(stray).lower(), modules)
                probes = lines(self.box.file("tasklist.log"))
                if skip_cwd:
                    self.assertGreaterEqual(len(probes), 3)
                else:
                    self.assertEqual(probes, [], "tasklist on PATH must not stand in")

    def test_pathext_order_is_honoured(self):
        for pathext, chosen in ((".COM;.EXE", "tasklist.com"), (".EXE;.COM", "tasklist.exe"),
                                ("exe;;.com", "tasklist.exe")):
            with self.subTest(PATHEXT=pathext):
                self.box = Sandbox()
                self.addCleanup(self.box.remove)
                self.box.copy("recorder.exe", self.box.bin, "tasklist.com")
                self.box.copy("recorder.exe", self.box.bin, "tasklist.exe")
                self.box.write_tasks(b"Ext | x.exe | | 1h\n")
                # Wine takes PATHEXT from its registry: a shell sets it.
                s = self.start(["wine", "cmd", "/c",
                                "set PATHEXT=%s&& %s" % (pathext, winpath(SENTREL))])
                log = self.box.file("recorder.log")
                wait_until(self, "probe", lambda: lines(log))
                s.stop()
                module = lines(log)[0].split("\t")[0]
                self.assertEqual(module.lower(), (winpath(self.box.bin) + "\\" + chosen).lower())


class Console(WineTest):
    # Twelve characters, 36 bytes: the status line cuts it after 32 bytes, in
    # the middle of the eleventh character.
    NAME = "守护监控程序一二三四五六"

    def setUp(self):
        self.box = Sandbox("zh-CN")
        self.addCleanup(self.box.remove)
        # An empty image name always counts as running: no restarts.
        self.box.write_tasks(("%s |  | C:\\x.exe | 1h\n" % self.NAME).encode())

    def test_console_gets_utf16_text_and_replacement_for_cut_character(self):
        # Under a pseudo-terminal Wine gives the program a real console.
        s = self.start(["script", "-qc", "wine '%s'" % SENTREL, "/dev/null"])
        cut = "[Live] 自动拉起次数: 0 | 当前巡检: 守护监控程序一二三四\ufffd\ufffd...".encode()
        self.wait_output(s, "cut status line", lambda out: cut in ESCAPES.sub(b"", out))
        text = ESCAPES.sub(b"", s.output()).replace(b"\r", b"")
        self.assertIn("Tamlex v1.0 | Halbryn | sentrel.example\n".encode(), text)
        self.assertIn("[Start] 守护任务运行中，按 Ctrl+C 退出程序。\n".encode(), text)

    def test_pipe_gets_bytes_unchanged(self):
        s = self.start()
        cut = ("\r[Live] 自动拉起次数: 0 | 当前巡检: ".encode() + self.NAME.encode()[:32] + b"...")
        self.wait_output(s, "cut status line", lambda out: cut in out)
        self.assertTrue(s.output().startswith(
            b"Tamlex v1.0 | Halbryn | sentrel.example\n" + SEPARATOR +
            "[Start] 守护任务运行中，按 Ctrl+C 退出程序。\n".encode()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
