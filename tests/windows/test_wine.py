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
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import kit  # noqa: E402
from kit import (BANNER_ZH, FAILED_RUN_EN, FIRST_RUN_EN, FIRST_RUN_ZH,  # noqa: E402
                 NO_TASKS_EN, SEPARATOR, START_ZH, STATUS_EN, STATUS_ZH, TEMPLATE_EN,
                 TEMPLATE_ZH, crashes, lines, restarts, wait_until)

BUILD = os.environ.get("SENTREL_WIN_BUILD", os.path.join(kit.ROOT, "build-win"))
SENTREL = os.path.join(BUILD, "sentrel.exe")
DOUBLES = os.path.join(BUILD, "doubles")

# Wine on a loaded machine is slow.
kit.DEADLINE = 120.0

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


class Sandbox(kit.Sandbox):
    """The kit's sandbox, its bin folder put first on Wine's PATH with the
    tasklist and powershell doubles, and a folder for programs.

    Commands are recorded by tests/windows/recorder.cc, copied in under the
    command's name: it logs its own path, a tab and its raw command line to
    recorder.log. The tasklist double logs its command line to tasklist.log.
    The raw line is what these tests check: it shows the quoting that the
    kit's recorder, which logs the arguments once split, would hide."""

    def __init__(self, culture="en-US"):
        super().__init__("sentrel-wine-")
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

    def copy(self, double, folder, name=None):
        """Copies a double into `folder` under `name`; returns the copy's path."""
        dest = os.path.join(folder, name or double)
        shutil.copyfile(os.path.join(DOUBLES, double), dest)
        return dest


class Running(kit.Running):
    """sentrel.exe started in the background, its standard output collected."""

    def __init__(self, argv, box):
        super().__init__(subprocess.Popen(argv, cwd=box.cwd, env=box.env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, start_new_session=True))

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        stop_wine()
        self.join_reader()


class WineTest(unittest.TestCase):

    def setUp(self):
        self.box = self.sandbox()

    def sandbox(self, culture="en-US"):
        box = Sandbox(culture)
        self.addCleanup(box.cleanup)
        return box

    def run_to_end(self):
        """Runs sentrel.exe until it ends by itself; its output bytes."""
        done = subprocess.run(["wine", SENTREL], cwd=self.box.cwd, env=self.box.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=kit.DEADLINE)
        self.assertEqual(done.returncode, 0)
        return done.stdout

    def start(self, argv=None):
        running = Running(argv or ["wine", SENTREL], self.box)
        self.addCleanup(running.stop)
        return running


class StartUp(WineTest):

    def test_first_run_writes_template_and_ends(self):
        en, zh = (FIRST_RUN_EN, TEMPLATE_EN), (FIRST_RUN_ZH, TEMPLATE_ZH)
        # (culture printed, bytes the culture command floods both pipes with)
        cases = [("en-US", 0, en), ("zh-CN", 0, zh), ("ZH-cn", 0, zh), ("zh", 0, en),
                 # Either pipe left undrained would fill and hang the command.
                 ("zh-TW", 1 << 20, zh)]
        for culture, flood, (output, template) in cases:
            with self.subTest(culture=culture, flood=flood):
                self.box = self.sandbox(culture)
                self.box.env["TEST_FLOOD"] = str(flood)
                self.assertEqual(self.run_to_end(), output)
                self.assertEqual(kit.read(self.box.path("tasks.txt")), template)

    def test_unwritable_directory_says_so(self):
        # As root a directory's mode does not stop us; sysfs refuses new
        # files to everyone.
        if os.geteuid() == 0:
            self.box.cwd = "/sys/kernel"
        else:
            os.chmod(self.box.cwd, 0o555)
        for attempt in range(2):  # the next run does the same
            self.assertEqual(self.run_to_end(), FAILED_RUN_EN)
            self.assertFalse(os.path.exists(self.box.path("tasks.txt")))

    def test_comments_only_is_an_error(self):
        self.box.write_tasks(b"# nothing | here | at | all\r\n\r\n   # still nothing\n")
        self.assertEqual(self.run_to_end().replace(STATUS_EN, b""), NO_TASKS_EN)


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
            return len(lines(starts)), crashes(s.output(), b"Long")

        def steady():
            """Start and crash counts once four passes in a row changed
            neither. Wine may start a program more slowly than a pass, so a
            second copy right after a restart is no fault; a program that is
            never seen running never gets steady."""
            return kit.settles(counts, lambda: len(lines(probes)), 4, "starts and crashes", s,
                               accept=lambda c: c[0] > 0)

        first = steady()
        self.assertGreaterEqual(first[1], 1)
        open(stop, "w").close()
        # Once a pass has found none of its copies, the program may run again.
        wait_until(lambda: counts()[1] > first[1], "a crash after the kill", s)
        os.remove(stop)
        second = steady()
        self.assertGreater(second[0], first[0], "not restarted")
        out = s.output()
        self.assertEqual(restarts(out), second[1])
        self.assertEqual(lines(probes)[0],
                         'tasklist /NH /FO CSV /FI "IMAGENAME eq %s"' % name.upper())


    def test_crashed_tasklist_is_no_answer(self):
        # An NTSTATUS exit code (an access violation here) means tasklist did
        # not end by itself: whatever it printed, or did not, says nothing
        # about the program. No crash line, no restart.
        self.box.env["TASKLIST_CRASH"] = "C0000005"
        self.box.copy("recorder.exe", self.box.bin, "cmd.exe")
        self.box.write_tasks(b"Crashy | crashy.exe | C:\\nowhere\\crashy.exe | 100ms\n")
        s = self.start()
        probes = self.box.file("tasklist.log")
        wait_until(lambda: len(lines(probes)) >= 5, "five probes", s)
        s.wait_for_text(b"Monitoring: Crashy")
        self.assertNotIn(b"Crash detected", s.output())
        self.assertEqual(lines(self.box.file("recorder.log")), [])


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
        wait_until(lambda: sum(1 for l in lines(log) if l.endswith('cmd /C start "" C:\\gone.exe'))
                   >= 3, "three restarts through cmd", proc)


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
        wait_until(lambda: len(lines(log)) >= 2 * len(cases), "every probe and restart recorded",
                   s)
        s.wait_for(lambda out: restarts(out) == len(cases), "restart lines")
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
                self.box = self.sandbox()
                stray = self.box.copy("recorder.exe", self.box.cwd, "tasklist.exe")
                program = self.box.copy("recorder.exe", self.box.programs, "program.exe")
                self.box.write_tasks(b"Stray | program.exe | %s | 200ms\n" %
                                     winpath(program).encode())
                if skip_cwd:
                    self.box.env["NoDefaultCurrentDirectoryInExePath"] = ""
                s = self.start()
                log = self.box.file("recorder.log")
                # Every pass restarts: the program only records itself and ends.
                wait_until(lambda: len(lines(log)) >= 3, "restarts", s)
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
                self.box = self.sandbox()
                self.box.copy("recorder.exe", self.box.bin, "tasklist.com")
                self.box.copy("recorder.exe", self.box.bin, "tasklist.exe")
                self.box.write_tasks(b"Ext | x.exe | | 1h\n")
                # Wine takes PATHEXT from its registry: a shell sets it.
                s = self.start(["wine", "cmd", "/c",
                                "set PATHEXT=%s&& %s" % (pathext, winpath(SENTREL))])
                log = self.box.file("recorder.log")
                wait_until(lambda: lines(log), "a probe", s)
                s.stop()
                module = lines(log)[0].split("\t")[0]
                self.assertEqual(module.lower(), (winpath(self.box.bin) + "\\" + chosen).lower())


class Console(WineTest):
    # Twelve characters, 36 bytes: the status line cuts it after 32 bytes, in
    # the middle of the eleventh character.
    NAME = "守护监控程序一二三四五六"

    def setUp(self):
        self.box = self.sandbox("zh-CN")
        # An empty image name always counts as running: no restarts.
        self.box.write_tasks(("%s |  | C:\\x.exe | 1h\n" % self.NAME).encode())

    def test_console_gets_utf16_text_and_replacement_for_cut_character(self):
        # Under a pseudo-terminal Wine gives the program a real console.
        s = self.start(["script", "-qc", "wine '%s'" % SENTREL, "/dev/null"])
        cut = "[Live] 自动拉起次数: 0 | 当前巡检: 守护监控程序一二三四\ufffd\ufffd...".encode()
        s.wait_for(lambda out: cut in ESCAPES.sub(b"", out), "the cut status line")
        text = ESCAPES.sub(b"", s.output()).replace(b"\r", b"")
        self.assertIn(BANNER_ZH, text)
        self.assertIn(START_ZH, text)

    def test_pipe_gets_bytes_unchanged(self):
        s = self.start()
        cut = STATUS_ZH + self.NAME.encode()[:32] + b"..."
        s.wait_for(lambda out: cut in out, "the cut status line")
        self.assertTrue(s.output().startswith(BANNER_ZH + SEPARATOR + START_ZH))


if __name__ == "__main__":
    kit.main(verbosity=2)
