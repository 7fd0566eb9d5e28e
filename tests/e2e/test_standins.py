"""The Linux stand-ins for tasklist, cmd and powershell, run as Sentrel runs
them, against real processes started here.

SENTREL_STANDINS names the folder of the stand-ins (CTest sets it).
"""

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import (DEADLINE, IDLE, PY_LOOP, PY_MAIN_EXIT, SH_LOOP, STANDINS,
                     main_thread_ended, pids_of, script_pids, status_text)
import kit
from kit import wait_until

SLEEP = shutil.which("sleep")

NO_MATCH = b"INFO: No tasks are running which match the specified criteria.\n"
CSV_HEADER = b'"Image Name","PID","Session Name","Session#","Mem Usage"\n'


def run(tool, *args, env=None, **kwargs):
    return subprocess.run([os.path.join(STANDINS, tool), *args], env=env, capture_output=True,
                          timeout=DEADLINE, **kwargs)


def exe_name(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return None


def has_args(pid, argv):
    """Whether process `pid` shows the command line `argv`. An exec points
    /proc/PID/exe at the new program a moment before it lays out the new
    arguments, so the executable alone does not say that they can be read."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[:-1] == [os.fsencode(a) for a in argv]
    except OSError:
        return False


def runs_script(pid, script):
    """Whether process `pid` has `script` among its arguments and is no longer
    the program that started it (env, or python3 starting up)."""
    if pid in script_pids(script):
        return True
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")[1:]
    except OSError:
        return False
    return os.fsencode(script) in args and exe_name(pid) not in (None, "env")


def titled(title):
    """Whether a process's command line and command name are now `title`, as
    Perl leaves them once $0 is set. (While a program starts, its command line
    is empty for a moment: the name tells the two apart.)"""

    def ready(pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                line = f.read().rstrip(b"\0")
            with open("/proc/%d/comm" % pid, "rb") as f:
                name = f.read().rstrip(b"\n")
        except OSError:
            return False
        return line == os.fsencode(title) and name == os.fsencode(title)[:15]

    return ready


def filter_for(name):
    return "IMAGENAME eq " + name


def csv_row(name, pid):
    """The line tasklist prints for a process, as bytes: `name` in GBK."""
    return b'"%s","%d","Console","1","0 K"' % (name.encode("gbk", "replace"), pid)


def row_for(output, pid):
    """The line of tasklist's output for process `pid`, None when there is none."""
    for line in output.splitlines():
        if b'","%d","' % pid in line:
            return line
    return None


# The interpreters of the scripts below, found through the PATH the scripts get.
SCRIPT_ENV = dict(os.environ, PATH="/usr/bin:/bin")


class StandinTest(unittest.TestCase):

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="sentrel-standins-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def start(self, argv):
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        return proc

    def start_group(self, argv, cwd=None):
        """Starts `argv` in a process group of its own, all of which is killed
        at cleanup (a script's children too)."""
        proc = subprocess.Popen(argv, cwd=cwd, env=SCRIPT_ENV, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.addCleanup(proc.wait)
        self.addCleanup(os.killpg, proc.pid, signal.SIGKILL)
        return proc

    def script(self, folder, name, body):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(body)
        os.chmod(path, 0o755)
        return path

    def copy_of_sleep(self, name):
        path = os.path.join(self.scratch(), name)
        shutil.copy(SLEEP, path)
        return path

    def rows(self, output):
        """The lines of tasklist's output that describe processes."""
        lines = output.decode().splitlines()
        return [l for l in lines if l and not l.startswith('"Image Name"')]


class Tasklist(StandinTest):

    def test_finds_a_running_process_in_every_form(self):
        pid = str(self.start([SLEEP, "600"]).pid)
        row = '"sleep","%s","Console","1","0 K"' % pid
        # (arguments, expected start of the output)
        cases = [
            (["/NH", "/FO", "CSV", "/FI", filter_for("sleep")], b""),
            (["/FO", "CSV", "/FI", filter_for("sleep")], CSV_HEADER),
            (["/nh", "/fo", "csv", "/fi", "imagename EQ SLEEP"], b""),
            (["/NH", "/FI", filter_for("sleep")], b""),
            (["/FI", filter_for("Sleep")], CSV_HEADER),
            (["/FI", "  imagename   Eq   sleep  "], CSV_HEADER),
        ]
        for args, head in cases:
            with self.subTest(args=args):
                out = run("tasklist", *args)
                self.assertEqual(out.returncode, 0)
                self.assertTrue(out.stdout.startswith(head), out.stdout)
                rows = self.rows(out.stdout)
                self.assertIn(row, rows)
                # Other sleeps may run on the machine; nothing else may show.
                for other in rows:
                    self.assertRegex(other, r'^"sleep",')

    def test_long_image_name_is_whole(self):
        name = "a-supervised-program-named-30c"
        self.assertEqual(len(name), 30)
        pid = str(self.start([self.copy_of_sleep(name), "600"]).pid)
        for query in (name, name.upper()):
            with self.subTest(query=query):
                csv = run("tasklist", "/NH", "/FO", "CSV", "/FI", filter_for(query))
                self.assertEqual(csv.stdout.decode(),
                                 '"%s","%s","Console","1","0 K"\n' % (name, pid))

    def test_name_of_thousands_of_bytes_comes_whole_after_the_header(self):
        # argv[0] is the only name a process can give itself at this length;
        # the row is longer than the buffer the output is gathered in.
        name = "st%d-" % os.getpid() + "n" * 3000
        proc = subprocess.Popen([name, "600"], executable=SLEEP, stdin=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        out = run("tasklist", "/FO", "CSV", "/FI", filter_for(name.upper()))
        self.assertEqual(out.stdout, CSV_HEADER + csv_row(name, proc.pid) + b"\n")

    def test_program_deleted_while_running_keeps_its_name(self):
        path = self.copy_of_sleep("replaced-program")
        pid = str(self.start([path, "600"]).pid)
        os.unlink(path)
        out = run("tasklist", "/NH", "/FO", "CSV", "/FI", filter_for("replaced-program"))
        self.assertEqual(out.stdout.decode(), '"replaced-program","%s","Console","1","0 K"\n' % pid)

    def test_ended_process_not_yet_reaped_is_not_running(self):
        script = self.script(self.scratch(), "zombie-script", "#!/bin/sh\nexit 0\n")
        for path in (self.copy_of_sleep("zombie-program"), script):
            with self.subTest(path=path):
                proc = subprocess.Popen([path, "0"], stdin=subprocess.DEVNULL)
                self.addCleanup(proc.wait)
                # Not waited for yet: it stays a zombie until the cleanup reaps it.
                wait_until(lambda: status_text(proc.pid, "State")[0] == "Z", "the end")
                out = run("tasklist", "/NH", "/FO", "CSV", "/FI",
                          filter_for(os.path.basename(path)))
                self.assertEqual((out.stdout, out.stderr), (b"", NO_MATCH))

    def test_finds_a_process_by_each_of_its_names(self):
        folder = self.scratch()
        tag = "st%d" % os.getpid()  # apart from other runs on the machine
        sleep_copy = os.path.join(folder, tag + "-real")
        shutil.copy(SLEEP, sleep_copy)
        alias = os.path.join(folder, tag + "-alias")
        os.symlink(sleep_copy, alias)
        sh = self.script(folder, tag + "-worker.sh", SH_LOOP)
        sh_by_hand = self.script(folder, tag + "-hand.sh", SH_LOOP)
        self.script(folder, "-" + tag + ".sh", SH_LOOP)
        py = self.script(folder, tag + "-worker.py", PY_LOOP)
        py_by_hand = self.script(folder, tag + "-job.py", PY_LOOP)
        other = self.script(folder, tag + "-other.py", PY_LOOP)
        quote = self.script(folder, 'rlk_q"uote-' + tag, SH_LOOP)
        cyrillic = self.script(folder, "rlk_ЖΣ-" + tag, SH_LOOP)
        latin = self.script(folder, "rlk_ÄÖ-" + tag, SH_LOOP)
        pl = self.script(folder, tag + "-job.pl", "sleep 1 while 1;\n")
        pl_title = self.script(folder, tag + "-title.pl", '$0 = "%s-title"; sleep 1 while 1;\n' % tag)
        pl_empty = self.script(folder, tag + "-empty.pl", '$0 = ""; sleep 1 while 1;\n')
        # The kernel keeps 15 bytes of a command name; this one is whole.
        main_exit = shutil.copy(os.path.realpath("/usr/bin/python3"),
                                os.path.join(folder, tag + "-mx"))
        # This one is cut; a live thread still shows the whole name.
        long_exit = shutil.copy(os.path.realpath("/usr/bin/python3"),
                                os.path.join(folder, tag + "-long-running-worker-daemon"))
        js = self.script(folder, tag + "-job.js", "setInterval(() => {}, 1000);\n")
        # Programs that open a script without running it, under their own
        # names: a copy of a program that only waits stands in for each.
        viewers = os.path.join(folder, "viewers")
        os.mkdir(viewers)
        viewer = {v: shutil.copy(IDLE, os.path.join(viewers, v)) for v in ("less", "vi", "grep", "cat")}
        # (case, argv, the script it runs or a test of pid that says the
        # process is ready, name asked for, name printed or None when the
        # process must not be listed)
        cases = [
            ("plain binary", [sleep_copy, "600"], None, tag.upper() + "-REAL", tag + "-real"),
            ("argv[0] other than the executable", [alias, "600"], None, tag + "-alias",
             tag + "-alias"),
            ("#!/bin/sh", [sh], sh, tag + "-worker.sh", tag + "-worker.sh"),
            ("sh with an option, relative path", ["sh", "-e", "./" + tag + "-hand.sh"],
             sh_by_hand, tag + "-hand.sh", tag + "-hand.sh"),
            ("options ended by --", ["sh", "--", "-" + tag + ".sh"], None, "-" + tag + ".sh",
             "-" + tag + ".sh"),
            ("#!/usr/bin/env python3", [py], py, tag + "-worker.py", tag + "-worker.py"),
            ("python3 by hand", ["python3", "-u", tag + "-job.py"], py_by_hand,
             tag + "-Job.PY", tag + "-job.py"),
            ("another script is not this one", ["python3", tag + "-other.py"], other,
             tag + "-worker.py", None),
            ("the interpreter's options are not the script", ["python3", "-u", other], other,
             "-u", None),
            ("double quote, written as it is", [quote], quote, 'rlk_q"uote-' + tag,
             'rlk_q"uote-' + tag),
            ("case of letters beyond ASCII", [cyrillic], cyrillic, "RLK_жσ-" + tag.upper(),
             "rlk_ЖΣ-" + tag),
            # Found, but GBK has no Ä or Ö: printed as '?', as Windows does.
            ("letters GBK lacks", [latin], latin, "RLK_äö-" + tag, "rlk_??-" + tag),
            # The interpreter's options and their values come before the script.
            ("sh -o errexit", ["sh", "-o", "errexit", sh_by_hand], sh_by_hand, tag + "-hand.sh",
             tag + "-hand.sh"),
            ("bash -x", ["bash", "-x", sh_by_hand], sh_by_hand, tag + "-hand.sh", tag + "-hand.sh"),
            ("bash --norc", ["bash", "--norc", sh_by_hand], sh_by_hand, tag + "-hand.sh",
             tag + "-hand.sh"),
            ("python3 -W ignore", ["python3", "-W", "ignore", py_by_hand], py_by_hand,
             tag + "-job.py", tag + "-job.py"),
            ("python3 -X dev", ["python3", "-X", "dev", py_by_hand], py_by_hand, tag + "-job.py",
             tag + "-job.py"),
            ("perl", ["perl", pl], pl, tag + "-job.pl", tag + "-job.pl"),
            # The script after an option value that makes the command line
            # longer than a page.
            ("python3 -W, 5,000 bytes", ["python3", "-W", "ignore:" + "x" * 5000, py_by_hand],
             py_by_hand, tag + "-job.py", tag + "-job.py"),
            ("bash --rcfile, 5,000 bytes", ["bash", "--rcfile", "/" + "r" * 5000, sh_by_hand],
             sh_by_hand, tag + "-hand.sh", tag + "-hand.sh"),
            # A program that rewrites its title is known by the title alone.
            ("title rewritten", ["perl", pl_title], titled(tag + "-title"), tag + "-title",
             tag + "-title"),
            ("title rewritten, not the script", ["perl", pl_title], titled(tag + "-title"),
             tag + "-title.pl", None),
            ("title emptied", ["perl", pl_empty], titled(""), tag + "-empty.pl", None),
            # Its executable and command line are gone with the main thread;
            # its command name is left.
            ("main thread ended", [main_exit, "-c", PY_MAIN_EXIT], main_thread_ended,
             tag + "-mx", tag + "-mx"),
            ("main thread ended, a name longer than 15 bytes",
             [long_exit, "-c", PY_MAIN_EXIT], main_thread_ended,
             tag + "-long-running-worker-daemon", tag + "-long-running-worker-daemon"),
            ("node", ["node", js], js, tag + "-job.js", tag + "-job.js"),
            # Open, but not run: a dead script is restarted.
            ("tail -f", ["tail", "-f", sh_by_hand], None, tag + "-hand.sh", None),
            ("less", [viewer["less"], sh_by_hand], None, tag + "-hand.sh", None),
            ("vi", [viewer["vi"], py_by_hand], None, tag + "-job.py", None),
            ("grep", [viewer["grep"], "x", sh_by_hand], None, tag + "-hand.sh", None),
            ("cat", [viewer["cat"], sh_by_hand], None, tag + "-hand.sh", None),
        ]
        for case, argv, script, query, printed in cases:
            with self.subTest(case=case):
                pid = self.start_group(argv, cwd=folder).pid
                program = os.path.basename(shutil.which(argv[0]) or argv[0])
                if callable(script):
                    wait_until(lambda: script(pid), "%s to be ready" % case)
                elif script:
                    # Started through env, python3 runs the script only
                    # once env has run it.
                    wait_until(lambda: runs_script(pid, script), "%s to run" % script)
                else:
                    wait_until(lambda: exe_name(pid) == os.path.basename(os.path.realpath(
                        shutil.which(argv[0]) or argv[0])) and has_args(pid, argv),
                        "%s to run" % program)
                listed = run("tasklist", "/NH", "/FO", "CSV", "/FI", filter_for(query))
                want = csv_row(printed, pid) if printed else None
                self.assertEqual(row_for(listed.stdout, pid), want,
                                 (listed.returncode, listed.stdout, listed.stderr))

    def test_the_script_is_named_whether_or_not_its_file_is_there(self):
        folder = self.scratch()
        # A program that only waits, under an interpreter's name: its script
        # is the first argument after the options and their values, whether
        # or not that names a file.
        interpreters = os.path.join(folder, "bin")
        os.mkdir(interpreters)
        runner = shutil.copy(IDLE, os.path.join(interpreters, "python3"))
        name = "st%d-ghost.py" % os.getpid()
        open(os.path.join(folder, "ignore"), "w").close()
        argv = [runner, "-W", "ignore", name, "x"]
        pid = self.start_group(argv, cwd=folder).pid
        # Popen returns before the child's exec: until then it is a copy of
        # this test, under another name.
        wait_until(lambda: exe_name(pid) == "python3" and has_args(pid, argv),
                   "the interpreter to run")
        out = run("tasklist", "/NH", "/FI", filter_for(name))
        self.assertEqual((out.returncode, out.stdout), (0, csv_row(name, pid) + b"\n"), out.stderr)
        for other in ("x", "ignore"):
            out = run("tasklist", "/NH", "/FI", filter_for(other))
            self.assertIsNone(row_for(out.stdout, pid))
        # The same arguments to a program that is no interpreter run no script.
        pager = shutil.copy(IDLE, os.path.join(interpreters, "less"))
        pid = self.start_group([pager, name], cwd=folder).pid
        wait_until(lambda: exe_name(pid) == "less" and has_args(pid, [pager, name]),
                   "the pager to run")
        out = run("tasklist", "/NH", "/FI", filter_for(name))
        self.assertIsNone(row_for(out.stdout, pid))

    def test_a_script_started_by_a_relative_path_is_found_once_that_path_leads_nowhere(self):
        folder = self.scratch()
        tag = "st%d" % os.getpid()
        py_cd = "import os, time\nos.chdir('/')\nwhile True:\n    time.sleep(1)\n"
        py_gone = "import os, time\nos.unlink(__file__)\nwhile True:\n    time.sleep(1)\n"
        sh_cd = "cd /\nwhile :; do sleep 1; done\n"

        def in_root(pid):
            return os.readlink("/proc/%d/cwd" % pid) == "/"

        # (case, argv, content of its script, test that it has run so far)
        cases = [
            ("python3 changed directory", ["python3", tag + "-cd.py"], py_cd, in_root),
            ("python3 deleted its file", ["python3", "-u", tag + "-gone.py"], py_gone,
             lambda pid: not os.path.exists(os.path.join(folder, tag + "-gone.py"))),
            ("sh changed directory", ["sh", tag + "-cd.sh"], sh_cd, in_root),
        ]
        for case, argv, content, ready in cases:
            with self.subTest(case=case):
                self.script(folder, argv[-1], content)
                pid = self.start_group(argv, cwd=folder).pid
                wait_until(lambda: ready(pid), "%s to move on" % case)
                out = run("tasklist", "/NH", "/FO", "CSV", "/FI", filter_for(argv[-1])).stdout
                self.assertEqual(row_for(out, pid), csv_row(argv[-1], pid), out)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run processes as other users")
    def test_another_users_process_is_found_by_its_whole_name(self):
        # Its executable cannot be read and its command name is cut to 15
        # characters; argv[0] holds the whole name.
        folder = self.scratch()
        os.chmod(folder, 0o755)
        name = "a-program-of-another-user-%d" % os.getpid()
        path = os.path.join(folder, name)
        shutil.copy(SLEEP, path)
        nobody = 65534
        proc = subprocess.Popen([path, "600"], stdin=subprocess.DEVNULL, user=nobody,
                                group=nobody)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        wait_until(lambda: status_text(proc.pid, "Uid").split()[0] == str(nobody),
                   "the change of user")
        # Run as a third user, who may not read the program's executable; a
        # copy of the stand-in, as the build folder may lie where only root
        # can go (a clone in /root).
        tasklist = shutil.copy(os.path.join(STANDINS, "tasklist"), os.path.join(folder, "tasklist"))
        out = subprocess.run([tasklist, "/NH", "/FI", filter_for(name)],
                             user=nobody - 1, group=nobody - 1, capture_output=True,
                             timeout=DEADLINE)
        self.assertEqual(out.stdout, csv_row(name, proc.pid) + b"\n")

    def test_no_match_prints_the_info_line_on_standard_error_only(self):
        self.start([SLEEP, "600"])
        # A prefix, an extension or a longer name is not the image name.
        for name in ("no-such-image-here", "slee", "sleep.exe", "sleepy", ""):
            for form in (["/FO", "CSV"], []):
                with self.subTest(name=name, form=form):
                    out = run("tasklist", "/NH", *form, "/FI", filter_for(name))
                    self.assertEqual((out.returncode, out.stdout, out.stderr), (0, b"", NO_MATCH))
                    out = run("tasklist", *form, "/FI", filter_for(name))
                    self.assertEqual((out.returncode, out.stdout, out.stderr), (0, b"", NO_MATCH))

    def test_a_list_it_cannot_read_whole_is_an_error(self):
        # Short of descriptors, it cannot open the files that name a script:
        # a list without them would say the script does not run. It says it
        # failed instead, as Windows' tasklist does, with status 1.
        folder = self.scratch()
        loop = self.script(folder, "st%d-loop.sh" % os.getpid(), "while :; do sleep 1; done\n")
        pid = self.start_group(["sh", loop]).pid
        wait_until(lambda: runs_script(pid, loop), "the script to run")
        name = os.path.basename(loop)
        self.assertIsNotNone(row_for(run("tasklist", "/NH", "/FI", filter_for(name)).stdout, pid))
        out = run("tasklist", "/NH", "/FI", filter_for(name),
                  preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4)))
        self.assertEqual((out.returncode, out.stdout), (1, b""))
        self.assertTrue(out.stderr.startswith(b"ERROR: "), out.stderr)

    def test_without_filter_lists_every_process(self):
        pid = str(self.start([SLEEP, "600"]).pid)
        out = run("tasklist", "/NH", "/FO", "CSV")
        self.assertEqual(out.returncode, 0)
        rows = {}
        # Other processes' names come in the listing's code page (GBK for a
        # Chinese one, as other tests run at the same time), not in UTF-8.
        for line in out.stdout.decode("utf-8", "surrogateescape").splitlines():
            fields = line.split('","')
            self.assertEqual(len(fields), 5, line)
            rows[fields[1]] = fields[0].lstrip('"')
        self.assertEqual(rows.get(pid), "sleep")
        own_image = os.path.basename(os.readlink("/proc/self/exe"))
        self.assertEqual(rows.get(str(os.getpid())), own_image)
        # Process 1 is listed whether or not its executable can be read.
        self.assertTrue(rows.get("1"))

    def test_rejects_what_it_does_not_understand(self):
        cases = [
            (["/X"], "ERROR: Invalid argument/option - '/X'."),
            (["/NH", "extra"], "ERROR: Invalid argument/option - 'extra'."),
            (["/FO"], "ERROR: Invalid syntax. Value expected for '/FO'."),
            (["/FO", "LIST"], "ERROR: Invalid value 'LIST' for '/FO' option."),
            # The table cuts long names; Sentrel asks for CSV.
            (["/FO", "TABLE"], "ERROR: Invalid value 'TABLE' for '/FO' option."),
            (["/FI"], "ERROR: Invalid syntax. Value expected for '/FI'."),
            (["/FI", "PID eq 1"], "ERROR: The search filter cannot be recognized."),
            (["/FI", "IMAGENAME ne sleep"], "ERROR: The search filter cannot be recognized."),
            (["/FI", "IMAGENAME"], "ERROR: The search filter cannot be recognized."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                out = run("tasklist", *args)
                self.assertEqual(out.returncode, 1)
                self.assertEqual(out.stdout, b"")
                self.assertEqual(out.stderr.decode().splitlines()[0], message)


class KernelThreads(StandinTest):
    """Run apart from the other cases, in the machine's own process list: the
    other cases run with a process list of their own (a PID namespace, in
    which no kernel thread is seen)."""

    def test_kernel_threads_are_listed_but_never_match(self):
        try:
            os.readlink("/proc/2/exe")
            self.skipTest("pid 2 is not the kernel's thread starter")
        except FileNotFoundError:
            pass  # a kernel thread has no executable
        except OSError:
            self.skipTest("pid 2 is not the kernel's thread starter")
        with open("/proc/2/task/2/children") as f:
            pids = ["2"] + f.read().split()[:4]
        # As above: other processes' names need not be UTF-8.
        listing = run("tasklist", "/NH").stdout.decode("utf-8", "surrogateescape")
        for pid in pids:
            with self.subTest(pid=pid):
                try:
                    with open("/proc/%s/comm" % pid) as f:
                        name = f.read().rstrip("\n")
                except OSError:
                    continue  # ended since
                if '"%s","%s",' % (name, pid) not in listing:
                    continue
                out = run("tasklist", "/NH", "/FI", filter_for(name))
                self.assertIsNone(row_for(out.stdout, int(pid)))


class Cmd(StandinTest):

    def kill_later(self, pid):

        def kill():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        self.addCleanup(kill)

    def test_started_program_is_detached_and_outlives_cmd(self):
        path = self.copy_of_sleep("detached-program")
        extra_read, extra_write = os.pipe()
        self.addCleanup(os.close, extra_read)
        self.addCleanup(os.close, extra_write)

        def hostile_parent():
            # What cmd may inherit and must not pass on: a blocked signal and
            # ignored ones: SIGPIPE, which Python ignores, and the last two
            # real-time signals, 64 being the kernel's last.
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
            for sig in (63, 64):
                signal.signal(sig, signal.SIG_IGN)

        # Pipes as cmd's own handles: a program holding them would keep run()
        # waiting, so its returning also shows they were not handed on.
        cmd = subprocess.Popen([os.path.join(STANDINS, "cmd"), "/C", "start", "", path, "600", "1"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, pass_fds=(extra_write,),
                               restore_signals=False, preexec_fn=hostile_parent)
        _, err = cmd.communicate(timeout=DEADLINE)
        pids = pids_of(path)
        for pid in pids:
            self.kill_later(pid)
        self.assertEqual(cmd.returncode, 0, err)
        self.assertEqual(len(pids), 1)
        pid = pids[0]

        with open("/proc/%d/cmdline" % pid, "rb") as f:
            self.assertEqual(f.read().split(b"\0")[:-1], [path.encode(), b"600", b"1"])
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        state, ppid, session = fields[0], int(fields[1]), int(fields[3])
        self.assertNotEqual(state, "Z")
        self.assertNotIn(ppid, (cmd.pid, os.getpid()))
        self.assertEqual(session, pid)
        fd_dir = "/proc/%d/fd" % pid

        def fds():
            held = {}
            for fd in os.listdir(fd_dir):
                try:
                    held[fd] = os.readlink(os.path.join(fd_dir, fd))
                except FileNotFoundError:
                    pass  # closed since it was listed
            return held

        # cmd returns once the program is executed; a dynamically linked one
        # holds its libraries open for a moment while it loads them.
        null = {"0": "/dev/null", "1": "/dev/null", "2": "/dev/null"}
        kit.wait_until(lambda: fds() == null, lambda: "only the three handles (%r)" % fds())
        self.assertEqual(int(status_text(pid, "SigBlk"), 16), 0)
        self.assertEqual(int(status_text(pid, "SigIgn"), 16), 0)

    def test_searches_path_for_a_bare_name(self):
        folder = os.path.dirname(self.copy_of_sleep("program-on-path"))
        # A file of that name that may not be run, and folders without it,
        # send the search on.
        denied = self.scratch()
        with open(os.path.join(denied, "program-on-path"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(denied, "program-on-path"), 0o644)
        for path in (folder + os.pathsep + os.environ.get("PATH", ""),
                     denied + os.pathsep + folder,
                     os.pathsep + "/nonexistent" + os.pathsep + folder):
            with self.subTest(path=path):
                out = run("cmd", "/C", "start", "", "program-on-path", "600", env=dict(
                    os.environ, PATH=path), cwd=self.scratch())
                pids = pids_of(os.path.join(folder, "program-on-path"))
                for pid in pids:
                    self.kill_later(pid)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(len(pids), 1)
                for pid in pids:
                    os.kill(pid, signal.SIGKILL)
                wait_until(lambda: not pids_of(os.path.join(folder, "program-on-path")),
                           "the program to end")

    def test_script_without_interpreter_line_runs_in_sh(self):
        # As execvp runs it: /bin/sh, the file found on PATH, the arguments.
        folder = self.scratch()
        marker = os.path.join(folder, "ran")
        self.script(folder, "plain-script", 'echo "$0 $1" > "%s"\n' % marker)
        env = dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
        out = run("cmd", "/C", "start", "", "plain-script", "arg", env=env)
        self.assertEqual(out.returncode, 0, out.stderr)
        wait_until(lambda: kit.read(marker).endswith(b"\n"), "the script's line")
        self.assertEqual(kit.read(marker), os.fsencode(os.path.join(folder, "plain-script")) +
                         b" arg\n")

    def test_program_that_cannot_start_fails(self):
        folder = self.scratch()
        not_executable = os.path.join(folder, "data.txt")
        with open(not_executable, "w") as f:
            f.write("text\n")
        for path in (os.path.join(folder, "missing"), not_executable, folder, ""):
            with self.subTest(path=path):
                self.assertNotEqual(run("cmd", "/C", "start", "", path).returncode, 0)

    def test_rejects_other_commands(self):
        for args in ([], ["/C"], ["/C", "start"], ["/C", "start", ""], ["/C", "dir", "", SLEEP],
                     ["/K", "start", "", SLEEP]):
            with self.subTest(args=args):
                self.assertEqual(run("cmd", *args).returncode, 1)


class Powershell(StandinTest):

    def test_prints_the_culture_of_the_locale(self):
        base = {k: v for k, v in os.environ.items() if k != "LANG" and not k.startswith("LC_")}
        table = ("\nLCID             Name             DisplayName\n"
                 "----             ----             -----------\n"
                 "%s\n\n")
        cases = [
            ({"LANG": "zh_CN.UTF-8"},
             "2052             zh-CN            Chinese (Simplified, PRC)"),
            ({"LANG": "C"}, "1033             en-US            English (United States)"),
            ({}, "1033             en-US            English (United States)"),
            ({"LANG": "POSIX"}, "1033             en-US            English (United States)"),
            ({"LANG": "C", "LC_ALL": "de_DE@euro"},
             "1031             de-DE            German (Germany)"),
            ({"LANG": "de_DE", "LC_MESSAGES": "zh_TW.UTF-8"},
             "1028             zh-TW            Chinese (Traditional, Taiwan)"),
            ({"LANG": "zh_CN.UTF-8", "LC_ALL": ""},
             "2052             zh-CN            Chinese (Simplified, PRC)"),
            ({"LANG": "nl_BE.UTF-8"}, "0                nl-BE            nl-BE"),
        ]
        for env, line in cases:
            with self.subTest(env=env):
                out = run("powershell", "Get-Culture", env=dict(base, **env))
                self.assertEqual(out.returncode, 0)
                self.assertEqual(out.stdout.decode(), table % line)

    def test_rejects_other_commands(self):
        for args in ([], ["Get-Date"], ["Get-Culture", "-Name"]):
            with self.subTest(args=args):
                out = run("powershell", *args)
                self.assertEqual((out.returncode, out.stdout), (1, b""))
                self.assertTrue(out.stderr)


if __name__ == "__main__":
    kit.main()
