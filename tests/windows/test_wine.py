"""sentrel.exe end to end under Wine, each test in a fresh working directory.

SENTREL_WIN_BUILD names the MinGW build folder (sentrel.exe and doubles/);
WINEPREFIX must name a prefix that has been booted already. Wine's tasklist
prints nothing, so the project's own test double stands in for it; Wine's own
cmd.exe does the `start`.
"""

import fcntl
import os
import pwd
import re
import shlex
import shutil
import signal
import subprocess
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import kit  # noqa: E402
from kit import (BANNER_EN, BANNER_ZH, FAILED_RUN_EN, FIRST_RUN_EN, FIRST_RUN_ZH,  # noqa: E402
                 NO_TASKS_EN, SEPARATOR, START_ZH, STATUS_EN, TEMPLATE_EN,
                 TEMPLATE_ZH, crashes, lines, restarts, wait_until)

BUILD = os.environ.get("SENTREL_WIN_BUILD", os.path.join(kit.ROOT, "build-win"))
SENTREL = os.path.join(BUILD, "sentrel.exe")
DOUBLES = os.path.join(BUILD, "doubles")

# Wine on a loaded machine is slow.
kit.DEADLINE = 120.0

# What Wine's console writes to a terminal besides the text: cursor moves,
# line erasing, showing and hiding the cursor.
ESCAPES = re.compile(rb"\x1b\[[?0-9;]*[A-Za-z]")


# Wine runs every program elevated and shows a Unix mode as an access list in
# which the write bit for others is Everyone's right to change and delete (a
# sticky bit is lost): under /tmp (1777) an elevated Sentrel refuses every
# task file. The sandboxes live in the build folder instead, which only its
# owner may change, or, where a folder above it is open to all (a clone in
# /tmp or /var/tmp), in the user's own cache folder.
def open_to_all_above(folder):
    """The first folder from `folder` up to / that every user may write."""
    while True:
        if os.path.exists(folder) and os.stat(folder).st_mode & stat.S_IWOTH:
            return folder
        if folder == "/":
            return None
        folder = os.path.dirname(folder)


def sandboxes():
    home = os.path.realpath(os.path.expanduser("~" + pwd.getpwuid(os.geteuid()).pw_name))
    candidates = (os.path.join(os.path.realpath(BUILD), "wine-sandboxes"),
                  os.path.join(home, ".cache", "sentrel-wine-sandboxes"))
    for folder in candidates:
        if open_to_all_above(folder) is None:
            return folder
    raise AssertionError("every user may write %s, above the sandboxes in %s, and %s, above %s:"
                         " Sentrel would refuse every task file; build elsewhere" %
                         (open_to_all_above(candidates[0]), candidates[0],
                          open_to_all_above(candidates[1]), candidates[1]))


SANDBOXES = None


def setUpModule():
    global SANDBOXES
    SANDBOXES = sandboxes()
    os.makedirs(os.path.dirname(SANDBOXES), mode=0o700, exist_ok=True)
    os.makedirs(SANDBOXES, exist_ok=True)
    os.chmod(SANDBOXES, 0o755)
    if open_to_all_above(SANDBOXES) is not None:
        raise AssertionError("every user may write %s, above the sandboxes in %s" %
                             (open_to_all_above(SANDBOXES), SANDBOXES))
    tempfile.tempdir = SANDBOXES
    if not os.environ.get("WINEPREFIX"):
        raise AssertionError("WINEPREFIX must name a Wine prefix that has been booted")
    start_wineserver()


def tearDownModule():
    end_wineserver()


def winpath(path):
    return "Z:" + path.replace("/", "\\")


# Wine's own services. A wineserver that ends with the last program of its
# prefix starts them all again with the next one, which cost more than a
# second of CPU time at each test: the module keeps one server, and them,
# from its first test to its last (setUpModule, tearDownModule).
SERVICES = {"services.exe", "winedevice.exe", "explorer.exe", "plugplay.exe", "svchost.exe",
            "rpcss.exe"}
SYSTEM = "c:\\windows\\system32\\"
LOADERS = {"wine", "wine64", "wine-preloader", "wine64-preloader"}


def end_wineserver():
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)


def start_wineserver():
    end_wineserver()
    subprocess.run(["wineserver", "-p"], check=True)


def programs_of_prefix():
    """The pids of the prefix's Windows processes but Wine's services: those
    that Wine's loader runs and whose environment names this WINEPREFIX
    (Wine passes it on to every process it starts), the services aside. A
    process that has ended (a zombie) shows no environment."""
    prefix = b"WINEPREFIX=" + os.fsencode(os.environ["WINEPREFIX"])
    found = []
    for entry in kit.pids():
        if int(entry) == os.getpid():
            continue
        try:
            # Wine's loader runs every Windows process; the test's own helpers
            # (tmux, script), which have the variable too, are not its. The
            # link, one call, rules out most processes before their files
            # are read.
            if os.path.basename(os.readlink("/proc/%s/exe" % entry)) not in LOADERS:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if prefix not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                program = f.read().split(b"\0")[0].decode("utf-8", "replace").lower()
        except OSError:
            continue
        if program.startswith(SYSTEM) and program[len(SYSTEM):] in SERVICES:
            continue
        found.append(int(entry))
    return found


def stop_wine():
    """Ends every Windows process of the prefix but Wine's services: Sentrel,
    the shells it started and the programs they started; returns once none
    runs. The server lists a process no longer once it has ended."""
    deadline = time.monotonic() + kit.DEADLINE
    while True:
        pids = programs_of_prefix()
        if not pids:
            return
        if time.monotonic() > deadline:
            raise AssertionError("Windows processes of the prefix still run: %s" % pids)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


class Sandbox(kit.Sandbox):
    """The kit's sandbox, its bin folder put first on Wine's PATH with the
    tasklist and powershell doubles, and a folder for programs.

    Commands are recorded by tests/recorder.cc, copied in under the
    command's name: it logs its own path, its arguments and its raw command
    line to recorder.log, a call a line. The tasklist double logs each call
    to tasklist.log in the same form, so that kit.calls reads both. The raw
    line is what the command-line tests check: it shows the quoting that the
    arguments, once split, would hide."""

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

    def in_terminal(self, columns=120, code_page=None):
        """Starts sentrel.exe in a real terminal `columns` wide (tmux), in
        Wine's console, switched to `code_page` first when it is given;
        returns the kit.Terminal."""
        launch = self.box.file("launch")
        with open(launch, "w") as f:
            f.write("".join("export %s=%s\n" % (k, shlex.quote(v))
                            for k, v in dict(self.box.env, LC_ALL="C.UTF-8").items()
                            if re.match(r"^\w+$", k)))
            command = shlex.quote(SENTREL) if code_page is None else "cmd /c " + shlex.quote(
                "chcp %d >nul && %s" % (code_page, winpath(SENTREL)))
            f.write("cd %s && exec wine %s\n" % (shlex.quote(self.box.cwd), command))
        terminal = kit.Terminal(self.box, "sh " + launch, columns)
        self.addCleanup(stop_wine)
        self.addCleanup(terminal.close)
        return terminal


class StartUp(WineTest):

    def test_first_run_writes_template_and_ends(self):
        en, zh = (FIRST_RUN_EN, TEMPLATE_EN), (FIRST_RUN_ZH, TEMPLATE_ZH)
        # (culture printed, bytes the culture command floods both pipes with);
        # app/locale_test.cc holds the rules of the culture.
        cases = [("en-US", 0, en), ("zh-CN", 0, zh),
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
            return kit.settles(counts, lambda: len(kit.calls(probes)), 4, "starts and crashes",
                               s, accept=lambda c: c[0] > 0)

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
        self.assertEqual(kit.calls(probes)[0], kit.probe_call(name.upper()))

    def test_crashed_or_failed_tasklist_is_no_answer(self):
        # An NTSTATUS exit code (an access violation here) means tasklist did
        # not end by itself, and status 1 that it failed: either way, what it
        # printed, or did not, says nothing about the program. No crash
        # line, no restart, and one notice that no answer came.
        for code, culture in (("C0000005", "en-US"), ("1", "en-US"), ("1", "zh-CN")):
            with self.subTest(code=code, culture=culture):
                box = self.sandbox(culture)
                box.env["TASKLIST_CRASH"] = code
                box.copy("recorder.exe", box.bin, "cmd.exe")
                box.write_tasks(b"Crashy | crashy.exe | C:\\nowhere\\crashy.exe | 100ms\n")
                s = Running(["wine", SENTREL], box)
                self.addCleanup(s.stop)
                probes = box.file("tasklist.log")
                stamped = lambda: len(re.findall(rb"\[\d\d:\d\d:\d\d\] ", s.output()))
                kit.stays(lambda: (kit.notices(s.output(), b"Crashy", culture), stamped(),
                                   len(lines(box.file("recorder.log")))),
                          (1, 1, 0), lambda: len(kit.calls(probes)), more=5,
                          what="notices, messages and starts", proc=s)
                s.stop()


def ansi_code_page(env):
    """The prefix's ANSI code page, as its registry gives it to GetACP."""
    done = subprocess.run(["wine", "reg", "query",
                           r"HKLM\System\CurrentControlSet\Control\Nls\CodePage", "/v", "ACP"],
                          env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=kit.DEADLINE)
    found = re.search(rb"ACP\s+REG_SZ\s+(\d+)", done.stdout)
    return int(found.group(1)) if found else None


class CodePage(WineTest):

    def test_task_file_in_the_ansi_code_page_starts_its_program(self):
        # Saved as Notepad before Windows 10 1903 saved it: in the system's
        # ANSI code page, a folder name that is not UTF-8 there.
        acp = ansi_code_page(self.box.env)
        self.assertIsNotNone(acp, "the prefix's ANSI code page is not in its registry")
        folder = None
        for name in ("Übung", "程序", "Программа"):
            try:
                encoded = name.encode("cp%d" % acp)
            except (LookupError, UnicodeEncodeError):
                continue
            if encoded != name.encode():
                folder = name
                break
        self.assertIsNotNone(folder, "no folder name to write in code page %d" % acp)
        exe = self.box.copy("idle.exe", self.box.mkdir(os.path.join("programs", folder)),
                            "enc.exe")
        starts = exe + ".log"
        self.box.write_tasks(("%s | enc.exe | %s | 500ms\r\n" % (folder, winpath(exe)))
                             .encode("cp%d" % acp))
        probes = self.box.file("tasklist.log")
        # Wine's own cmd.exe starts the program.
        s = self.start()
        name = folder.encode()

        def counts():
            return len(lines(starts)), crashes(s.output(), name)

        steady = kit.settles(counts, lambda: len(kit.calls(probes)), 4, "starts and crashes", s,
                             accept=lambda c: c[0] > 0)
        self.assertGreaterEqual(steady[1], 1)
        out = s.output()
        # Every crash line names the task as it was typed, in UTF-8.
        self.assertEqual(crashes(out), steady[1], out)
        self.assertEqual(restarts(out), steady[1])
        self.assertIn(b"\r[Live] Restarts: %d | Monitoring: %s" % (steady[1], name), out)
        self.assertEqual(kit.calls(probes)[0], kit.probe_call("enc.exe"))


def installed_locales():
    """The locales the C library has, as `locale -a` names them (de_DE.utf8)."""
    done = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return set(done.stdout.decode("utf-8", "replace").lower().split())


class ImageNames(WineTest):
    """A program whose image name is not ASCII, found in what tasklist writes:
    text in the output code page of its console. Wine takes the OEM code
    page, which a console starts in, from the locale of each process:
    de_DE.UTF-8 gives 850, ru_RU.UTF-8 866, ja_JP.UTF-8 932 and zh_CN.UTF-8
    936. A console switched to 65001 first gets UTF-8; so does a console
    that starts where HKCU\\Console sets CodePage to 65001. The program runs
    before Sentrel starts: it is not restarted over several checks, and once
    killed it is restarted once."""

    # How Sentrel runs: without a console; in a console switched to 65001;
    # without a console, HKCU\Console setting CodePage to 65001 for the
    # console tasklist gets.
    NO_CONSOLE, CHCP_65001, REGISTRY_65001 = "no console", "chcp 65001", "HKCU\\Console 65001"
    # Runs side by side, each with its own Sentrel, locale and program:
    # (locale, image name, how Sentrel runs). Two programs of one name cannot
    # run at once, since each Sentrel's tasklist lists the other's too; and
    # the registry holds for the whole prefix: hence more groups.
    GROUPS = [[("de_DE.UTF-8", "Übung.exe", NO_CONSOLE),
               ("ru_RU.UTF-8", "Программа.exe", NO_CONSOLE),
               ("ja_JP.UTF-8", "テスト.exe", NO_CONSOLE),
               ("zh_CN.UTF-8", "记事本.exe", NO_CONSOLE)],
              # A name that 850 cannot write.
              [("de_DE.UTF-8", "记事本.exe", CHCP_65001)],
              [("de_DE.UTF-8", "记事本.exe", REGISTRY_65001)]]
    CHECKS = 3

    def test_running_program_is_found_and_restarted_once_when_killed(self):
        have = installed_locales()
        missing = sorted({l for group in self.GROUPS for l, _, _ in group
                          if l.lower().replace("utf-8", "utf8") not in have})
        self.assertEqual(missing, [], "locales missing (Debian's locales-all has them)")
        for group in self.GROUPS:
            with self.subTest(group=group):
                runs = [self.begin(*case) for case in group]

                def counts():
                    return [(len(lines(r["starts"])), crashes(r["output"]())) for r in runs]

                def checks():
                    return min(len(kit.calls(r["probes"])) for r in runs)

                self.stays(runs, counts, [(1, 0)] * len(runs), checks, "starts and crashes")
                for r in runs:
                    os.kill(r["first"].pid, signal.SIGKILL)
                    r["first"].wait()
                self.stays(runs, counts, [(2, 1)] * len(runs), checks,
                           "starts and crashes after the kill")
                for r in runs:
                    self.assertEqual(set(kit.calls(r["probes"])), {kit.probe_call(r["name"])})
                for r in runs:
                    r["sentrel"].stop()

    def stays(self, runs, counts, want, checks, what):
        """kit.stays, failing with each Sentrel's messages (the status
        drawings left out) and each program's starts, so that a failure shows
        its order of events."""
        try:
            kit.stays(counts, want, checks, self.CHECKS, what)
        except AssertionError as e:
            seen = ""
            for r in runs:
                # A restart line may follow a drawing on its console line.
                found = (re.search(rb"\[\d\d:\d\d:\d\d\] .*", m)
                         for m in re.split(rb"[\r\n]+", r["output"]()))
                messages = [m.group(0) for m in found if m]
                seen += "\n%s: %d checks, starts %r, messages:\n  %s" % (
                    r["name"], len(kit.calls(r["probes"])), lines(r["starts"]),
                    "\n  ".join(m.decode("utf-8", "replace") for m in messages[-12:]))
            raise AssertionError(str(e) + seen) from None

    def begin(self, locale, name, how):
        """Starts the program, waits until it runs, then starts Sentrel."""
        box = self.sandbox()
        # Over the LC_ALL of the stage, which Wine would read first.
        box.env.update(LC_ALL=locale, LANG=locale)
        exe = box.copy("idle.exe", box.programs, name)
        starts = exe + ".log"
        # Long enough for Wine to start the program again before the next
        # check, through cmd and start, on a loaded machine.
        box.write_tasks(("Named | %s | %s | 3s\n" % (name, winpath(exe))).encode())
        first = subprocess.Popen(["wine", exe], cwd=box.cwd, env=box.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(first.wait)
        self.addCleanup(stop_wine)
        wait_until(lambda: lines(starts), "%s to run" % name, first)
        if how == self.REGISTRY_65001:
            self.console_code_page(box, 65001)
        if how == self.CHCP_65001:
            # Under a pseudo-terminal Wine gives cmd a console, which chcp
            # switches and Sentrel shares; Sentrel's output goes to a file.
            out = box.file("out")
            sentrel = Running(["script", "-qc", 'wine cmd /c "chcp 65001 >nul && %s >%s"' %
                               (winpath(SENTREL), winpath(out)), "/dev/null"], box)
            output = lambda: kit.read(out)  # noqa: E731
        else:
            sentrel = Running(["wine", SENTREL], box)
            output = sentrel.output
        self.addCleanup(sentrel.stop)
        return dict(name=name, first=first, starts=starts, probes=box.file("tasklist.log"),
                    output=output, sentrel=sentrel)

    def console_code_page(self, box, code_page):
        """Sets HKCU\\Console's CodePage in the prefix until the test ends."""
        key = ["wine", "reg", "add", r"HKCU\Console", "/v", "CodePage", "/t", "REG_DWORD",
               "/d", str(code_page), "/f"]
        subprocess.run(key, env=box.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=kit.DEADLINE)
        self.addCleanup(subprocess.run, ["wine", "reg", "delete", r"HKCU\Console", "/v",
                                         "CodePage", "/f"], env=box.env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        timeout=kit.DEADLINE)


class Trust(WineTest):
    """An elevated Sentrel, as every program under Wine is, runs the tasks of
    a file that only the administrators and its own user may change, and
    refuses one that Everyone may change, or replace through a folder above
    it, naming the path and the icacls command that takes the right away."""

    REFUSAL = {
        "en-US": (BANNER_EN + SEPARATOR).decode() +
        "[Error] Users other than the administrators can change %s, so the tasks in tasks.txt"
        " are not run. To take their rights away, run: icacls \"%s\" /inheritance:d"
        " /remove:g *S-1-1-0\n",
        "zh-CN": (BANNER_ZH + SEPARATOR).decode() +
        "[Error] 管理员以外的用户可以修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
        "如需收回他们的权限，请执行：icacls \"%s\" /inheritance:d /remove:g *S-1-1-0\n",
    }

    def prepare(self, culture="en-US"):
        self.box = self.sandbox(culture)
        program = self.box.copy("recorder.exe", self.box.programs, "program.exe")
        self.box.write_tasks(b"Trusted | program.exe | %s | 200ms\n" % winpath(program).encode())

    def test_file_only_administrators_can_change_runs(self):
        self.prepare()
        s = self.start()
        wait_until(lambda: lines(self.box.file("recorder.log")), "the program started", s)

    def test_file_or_folder_everyone_can_change_is_refused(self):
        # What Everyone may change, and which of them the refusal names: the
        # folder nearest the root, whose mending on Windows passes to what
        # it holds.
        cases = {"the file": (["tasks.txt"], 0),
                 "its folder": (["."], 0),
                 "a folder above": ([".."], 0),
                 "the file and its folder": (["tasks.txt", "."], 1)}
        for where, (changeable, named) in cases.items():
            for culture in self.REFUSAL:
                with self.subTest(where=where, culture=culture):
                    self.prepare(culture)
                    paths = [os.path.normpath(self.box.path(p)) for p in changeable]
                    for at in paths:
                        os.chmod(at, os.stat(at).st_mode | stat.S_IWOTH)
                    shown = winpath(paths[named])
                    self.assertEqual(self.run_to_end().decode(),
                                     self.REFUSAL[culture] % (shown, shown))
                    self.assertFalse(os.path.exists(self.box.file("recorder.log")))
                    self.assertFalse(os.path.exists(self.box.file("tasklist.log")))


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
        wait_until(lambda: kit.calls(log).count(kit.start_call("C:\\gone.exe")) >= 3,
                   "three restarts through cmd", proc)


class CommandLines(WineTest):

    def test_exact_command_lines_for_tasklist_and_cmd(self):
        # (image name, ExePath as written in tasks.txt, cmd's command line).
        # The unit tests hold the rules of both lines (supervisor_test.cc,
        # command_rules_test.cc); these show that they reach the programs as
        # built: the enclosing quotes dropped, an operator quoted, a name and
        # a path outside ASCII.
        cases = [
            ("blank name.exe", r'"C:\Program Files\R&D\app.exe"',
             r'cmd /C start "" "C:\Program Files\R&D\app.exe"'),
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
            module, _, command = line.split("\t", 2)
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
                if skip_cwd:
                    # Every pass restarts: the program only records itself and
                    # ends.
                    wait_until(lambda: len(lines(log)) >= 3, "restarts", s)
                else:
                    # The stray file keeps tasklist from being started: no
                    # answer, so nothing starts, and the notice says so.
                    s.wait_for(lambda out: kit.notices(out, b"Stray") >= 1)
                s.stop()
                modules = {line.split("\t")[0].lower() for line in lines(log)}
                self.assertEqual(modules, {winpath(program).lower()} if skip_cwd else set())
                self.assertNotIn(winpath(stray).lower(), modules)
                probes = kit.calls(self.box.file("tasklist.log"))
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
                wait_until(lambda: lines(log),
                           lambda: "a probe; it wrote %r" % s.output()[-600:], s)
                s.stop()
                module = lines(log)[0].split("\t")[0]
                self.assertEqual(module.lower(), (winpath(self.box.bin) + "\\" + chosen).lower())


class StartAtLogon(WineTest):
    """The Task Scheduler command of README's "Start at logon", taken from the
    README itself. Wine's own schtasks.exe creates a task only from an XML
    file (/XML) and refuses /SC and /TR, and Wine runs no task at logon, so
    the recorder stands in for schtasks: it shows the arguments schtasks
    would get, and the test then runs the task's command as Task Scheduler
    would."""

    # The /Create options of schtasks that take a value, and those that do not.
    VALUED = {"/tn", "/tr", "/sc", "/mo", "/d", "/m", "/i", "/st", "/ri", "/et", "/du", "/sd",
              "/ed", "/ec", "/rl", "/delay", "/s", "/u", "/p", "/ru", "/rp", "/xml"}
    FLAGS = {"/f", "/it", "/k", "/z", "/v1", "/np", "/hresult"}

    def schtasks_arguments(self, line):
        """Runs `line` as a Command Prompt would and returns the arguments
        schtasks gets, split by the C runtime."""
        self.box.copy("recorder.exe", self.box.bin, "schtasks.exe")
        batch = self.box.file("logon.cmd")
        with open(batch, "w") as f:
            f.write("@%s\r\n" % line)
        subprocess.run(["wine", "cmd", "/c", winpath(batch)], cwd=self.box.cwd, env=self.box.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=kit.DEADLINE, check=True)
        calls = kit.calls(self.box.file("recorder.log"))
        self.assertEqual(len(calls), 1, "one call of schtasks wanted: %r" % calls)
        return kit.arguments(calls[0])

    def test_schtasks_line_starts_sentrel_in_the_folder_of_tasks_txt(self):
        [line] = [c for c in kit.readme_commands("Start at logon", "Windows")
                  if c.startswith("schtasks ")]
        # The folder of tasks.txt with a blank in its name, and sentrel.exe in
        # another one, so that only /D can have made the working directory.
        folder = self.box.mkdir("my tasks")
        exe = os.path.join(self.box.programs, "sentrel.exe")
        shutil.copyfile(SENTREL, exe)
        self.addCleanup(stop_wine)
        line = line.replace("C:\\Sentrel\\sentrel.exe", winpath(exe))
        line = line.replace("C:\\Sentrel", winpath(folder))

        args = self.schtasks_arguments(line)
        self.assertEqual(args[0].lower(), "/create")
        options, rest = {}, args[1:]
        while rest:
            name = rest.pop(0).lower()
            self.assertIn(name, self.VALUED | self.FLAGS, "not an option of schtasks /Create")
            self.assertNotIn(name, options, "given twice")
            options[name] = rest.pop(0) if name in self.VALUED else True
        self.assertEqual(options.get("/sc", "").upper(), "ONLOGON")
        self.assertTrue(options.get("/tn"))
        task = options["/tr"]
        self.assertLessEqual(len(task), 262, "longer than schtasks takes")

        # Task Scheduler runs the first word of /TR with the rest as its
        # command line. A line of a batch file reaches a program as it
        # stands when it holds none of cmd's operators, which the README
        # promises.
        self.assertFalse(set(task) & set("&|<>^%"), task)
        program = task.split(" ", 1)[0]
        self.assertEqual(program.lower(), "cmd")
        with open(self.box.file("task.cmd"), "w") as f:
            f.write("@%s\r\n" % task)
        subprocess.run(["wine", "cmd", "/c", winpath(self.box.file("task.cmd"))],
                       cwd=self.box.cwd, env=self.box.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=kit.DEADLINE, check=True)
        # A first run: sentrel.exe writes its template into its working
        # directory, and nowhere else.
        tasks = os.path.join(folder, "tasks.txt")
        wait_until(lambda: kit.read(tasks) == TEMPLATE_EN, "the template in the folder")
        for elsewhere in (self.box.cwd, self.box.programs):
            self.assertFalse(os.path.exists(os.path.join(elsewhere, "tasks.txt")), elsewhere)


class Console(WineTest):
    NAME = kit.LONG_NAME_ZH

    def setUp(self):
        self.box = self.sandbox("zh-CN")
        # An empty image name always counts as running: no restarts.
        self.box.write_tasks(("%s |  | C:\\x.exe | 1h\n" % self.NAME).encode())

    def test_console_gets_utf16_text_and_replacement_for_cut_character(self):
        # Under a pseudo-terminal Wine gives the program a real console.
        s = self.start(["script", "-qc", "wine '%s'" % SENTREL, "/dev/null"])
        cut = kit.CUT_SHOWN_ZH
        s.wait_for(lambda out: cut in ESCAPES.sub(b"", out), "the cut status line")
        text = ESCAPES.sub(b"", s.output()).replace(b"\r", b"")
        self.assertIn(BANNER_ZH, text)
        self.assertIn(START_ZH, text)

    def test_pipe_gets_bytes_unchanged(self):
        s = self.start()
        s.wait_for(lambda out: kit.CUT_STATUS_ZH in out, "the cut status line")
        self.assertTrue(s.output().startswith(BANNER_ZH + SEPARATOR + START_ZH))


class ConsoleScreen(WineTest):
    """What Wine's console shows in a real terminal (tmux): a task with a long
    name crashes and is restarted once; a task with a short name, always
    running, is checked every second, so its drawing comes straight over the
    long name's. The same run into a file gives every entry as a record."""

    CASES = {culture: (t["long"], t["short"], t["crash"], t["restart"], "[Live] " + t["live"],
                       t["start"], t["banner"]) for culture, t in kit.SCREEN.items()}
    TIME = r"\[\d\d:\d\d:\d\d\] "

    def prepare(self, culture):
        long, short = self.CASES[culture][:2]
        self.box = self.sandbox(culture)
        program = self.box.copy("recorder.exe", self.box.programs, "program.exe")
        self.box.write_tasks(("%s | gone.exe | %s | 1h\n%s |  | C:\\x.exe | 1s\n" %
                              (long, winpath(program), short)).encode())
        return self.CASES[culture]

    def short_probes(self):
        return kit.calls(self.box.file("tasklist.log")).count(kit.probe_call(""))

    def settle(self, restarted, proc):
        """Waits for the restart, then for two more passes of the short task:
        the last one to end names it."""
        wait_until(restarted, "the restart line", proc)
        target = self.short_probes() + 2
        wait_until(lambda: self.short_probes() >= target, "two passes of the short task", proc)

    def test_every_message_from_column_zero_and_no_stale_name(self):
        for culture in self.CASES:
            with self.subTest(culture=culture):
                long, short, crash, restart, live, start, banner = self.prepare(culture)
                terminal = self.in_terminal()
                restarted = ("[T] " + restart).encode()

                self.settle(lambda: restarted in terminal.screen(), None)
                last = (live % (1, short)).encode()
                wait_until(lambda: terminal.screen()[-1:] == [last],
                           lambda: "%r last on the screen; it shows %r" % (last,
                                                                           terminal.screen()))
                self.assertEqual(terminal.screen(), [
                    banner.rstrip(b"\n"), b"-" * 50, start.rstrip(b"\n"), b"",
                    ("[T] %s: %s" % (crash, long)).encode(), restarted, last])
                terminal.close()
                stop_wine()

    def test_file_gets_every_entry_as_a_record(self):
        for culture in self.CASES:
            with self.subTest(culture=culture):
                long, short, crash, restart, live, start, banner = self.prepare(culture)
                path = self.box.file("out")
                with open(path, "wb") as f:
                    proc = subprocess.Popen(["wine", SENTREL], cwd=self.box.cwd,
                                            env=self.box.env, stdin=subprocess.DEVNULL,
                                            stdout=f, stderr=subprocess.DEVNULL,
                                            start_new_session=True)
                self.addCleanup(stop_wine)
                self.settle(lambda: restart.encode() in kit.read(path), proc)
                wait_until(lambda: kit.read(path).endswith(
                    ("\r" + live % (1, short)).encode()), "the short task's drawing", proc)
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                stop_wine()
                out = kit.read(path).decode()
                drawing = re.escape("\r" + live).replace("%d", r"\d+").replace(
                    "%s", "(?:%s|%s|)" % (re.escape(long), re.escape(short)))
                record = "(?:%s|\n%s%s\n|%s%s\n)" % (
                    drawing, self.TIME, re.escape("%s: %s" % (crash, long)), self.TIME,
                    re.escape(restart))
                self.assertRegex(out, re.escape((banner + SEPARATOR + start).decode()) +
                                 record + "*\\Z")
                self.assertEqual(len(re.findall(re.escape(restart), out)), 1)
                self.assertNotIn("\x1b", out)


class ConsoleWidths(WineTest):
    """Wine's console in windows 20, 35 and 120 columns wide (tmux): the
    kit's three tasks with long ASCII and Chinese names whose programs die,
    restarted every second. Every screen read for three seconds must show
    whole messages and, on its last row alone, one drawing cut to the
    window."""

    READS = 30  # one every 100 ms

    def watch(self, columns, culture, names=None, code_page=None):
        dying = kit.DyingTasks(culture, names)
        self.box = self.sandbox(culture)
        program = self.box.copy("recorder.exe", self.box.programs, "program.exe")
        self.box.write_tasks(b"".join(b"%s | gone-%d.exe | %s | 1s\n" % (
            name, i, winpath(program).encode()) for i, name in enumerate(dying.names)))
        terminal = self.in_terminal(columns, code_page)
        first = kit.wrapped(dying.messages()[-1], columns)[0]  # of a restart line
        wide = code_page in (932, 936, 949, 950)

        def restarts():
            return sum(1 for r in terminal.screen() if r == first)

        wait_until(lambda: restarts() >= 3, lambda: "three restarts; the screen shows %r" %
                   terminal.screen()[-12:])
        for _ in range(self.READS):
            rows = terminal.screen()
            kit.check_screen(rows, columns, dying.head(), dying.messages(),
                             dying.drawings(sum(1 for r in rows if r == first)), exact=False,
                             counted_wide=wide)
            time.sleep(0.1)
        terminal.close()
        stop_wine()

    def test_file_gets_every_drawing_whole(self):
        # One long name, so that the status line comes to name it: cut at 35
        # bytes alone, whatever the window the run would have had.
        name = kit.DyingTasks.NAMES[0].decode()
        self.box = self.sandbox()
        program = self.box.copy("recorder.exe", self.box.programs, "program.exe")
        self.box.write_tasks(("%s | gone.exe | %s | 1s\n" % (name, winpath(program))).encode())
        path = self.box.file("out")
        with open(path, "wb") as f:
            proc = subprocess.Popen(["wine", SENTREL], cwd=self.box.cwd,
                                    env=dict(self.box.env, COLUMNS="20"),
                                    stdin=subprocess.DEVNULL, stdout=f,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(stop_wine)
        live = re.escape("\r[Live] Restarts: ") + r"\d+" + re.escape(" | Monitoring: ")
        whole = live + re.escape(name[:32] + "...") + r"(?:\r|\n|\Z)"
        wait_until(lambda: re.search(whole, kit.read(path).decode()), "a whole drawing", proc)
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        stop_wine()
        record = "(?:%s(?:%s)?|\n%s%s\n|%s%s\n)" % (
            live, re.escape(name[:32] + "..."), ConsoleScreen.TIME,
            re.escape("Crash detected: " + name), ConsoleScreen.TIME,
            re.escape("Process restarted successfully."))
        out = kit.read(path).decode()
        self.assertRegex(out, re.escape((kit.BANNER_EN + SEPARATOR + kit.START_EN).decode()) +
                         record + "*\\Z")
        self.assertNotIn("\x1b", out)

    def test_drawings_never_wrap(self):
        # Each window in one language: Wine is slow to start, and the unit
        # tables hold the matrix.
        for columns, culture in ((20, "en-US"), (35, "zh-CN"), (120, "en-US")):
            with self.subTest(columns=columns, culture=culture):
                self.watch(columns, culture)

    def test_east_asian_code_page_counts_ambiguous_wide(self):
        """A console in a Chinese or Japanese code page, where Windows draws
        ambiguous characters two columns wide: each drawing is cut so.
        Wine's console, and the terminal behind it, draw them one column
        wide, so the cut shows as a drawing that ends early."""
        for columns, culture, code_page in ((50, "en-US", 936), (60, "zh-CN", 932)):
            with self.subTest(columns=columns, culture=culture, code_page=code_page):
                self.watch(columns, culture, kit.DyingTasks.AMBIGUOUS, code_page)


if __name__ == "__main__":
    kit.main(verbosity=2)
