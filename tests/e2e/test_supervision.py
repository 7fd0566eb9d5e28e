"""Supervision end to end: real programs killed and brought back, with the
exact arguments Sentrel gives tasklist and cmd."""

import os
import re
import signal
import subprocess
import time
import unittest

import harness
from harness import STANDINS, Sandbox, SentrelTest, kill_all, pids_of, write_script

CRASH = rb"\n\[\d\d:\d\d:\d\d\] Crash detected: %s\n"
RESTART = rb"\[\d\d:\d\d:\d\d\] Process restarted successfully\.\n"


def crashes(out, name):
    return len(re.findall(CRASH % re.escape(name), out))


def restarts_shown(out, name):
    """The highest restart count the status line has shown for `name`."""
    counts = re.findall(rb"\r\[Live\] Restarts: (\d+) \| Monitoring: %s" % re.escape(name), out)
    return max((int(c) for c in counts), default=0)


class Supervision(SentrelTest):

    def supervise(self, exe_name, interval=b"200ms"):
        """Supervises a copy of the idle program named `exe_name`; returns its
        path, the running Sentrel and the log of tasklist calls."""
        exe = self.box.program(exe_name)
        self.addCleanup(kill_all, exe)
        self.box.write_tasks(b"Watched | %s | %s | %s\n" % (exe_name.encode(), exe.encode(),
                                                              interval))
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = self.box.recorder("cmd", then=os.path.join(STANDINS, "cmd"))
        s = self.start()
        s.wait_for(lambda out: re.search(RESTART, out))
        self.wait_running(exe)
        return exe, s, probes, starts

    def wait_running(self, exe, count=1):
        end = time.monotonic() + harness.DEADLINE
        while len(pids_of(exe)) < count:
            self.assertLess(time.monotonic(), end, "%s never started" % exe)
            time.sleep(0.05)

    def wait_passes(self, log, more):
        """Waits until `more` further probes have been logged."""
        target = len(self.box.read_log(log)) + more
        end = time.monotonic() + harness.DEADLINE
        while len(self.box.read_log(log)) < target:
            self.assertLess(time.monotonic(), end, "no further passes")
            time.sleep(0.05)

    def test_killed_program_is_restarted(self):
        # A 30-character file name is longer than the default tasklist table
        # shows; a Chinese one reaches Sentrel in GBK.
        for name in ("idle-watched", "a-long-program-name-of-30-char", "记事本"):
            with self.subTest(name=name):
                exe, s, probes, starts = self.supervise(name)
                out = s.output()
                self.assertEqual(crashes(out, b"Watched"), 1)

                # While it runs, passes go by without a word and without a
                # second copy.
                self.wait_passes(probes, 5)
                self.assertEqual(crashes(s.output(), b"Watched"), 1)
                self.assertEqual(len(pids_of(exe)), 1)

                for pid in pids_of(exe):
                    os.kill(pid, signal.SIGKILL)
                out = s.wait_for(lambda out: len(re.findall(RESTART, out)) >= 2)
                self.wait_running(exe)
                self.wait_passes(probes, 5)
                self.assertEqual(crashes(s.output(), b"Watched"), 2)
                self.assertEqual(len(pids_of(exe)), 1)
                s.wait_for_text(b"\r[Live] Restarts: 2 | Monitoring: Watched")

                self.assertEqual(self.box.read_log(probes)[0],
                                 "</NH></FO><CSV></FI><IMAGENAME eq %s>" % name)
                self.assertEqual(self.box.read_log(starts), ["</C><start><><%s>" % exe] * 2)
                s.stop()
                kill_all(exe)
                self.box.cleanup()
                self.box = Sandbox()

    def test_crash_then_restart_lines(self):
        exe, s, probes, starts = self.supervise("idle-lines", b"1h")
        out = s.output()
        m = re.search(rb"\n\[\d\d:\d\d:\d\d\] Crash detected: Watched\n"
                      rb"(\r\[Live\][^\n\r]*)*"  # a drawing may come between
                      rb"\[\d\d:\d\d:\d\d\] Process restarted successfully\.\n", out)
        self.assertIsNotNone(m, out)
        s.wait_for_text(b"\r[Live] Restarts: 1 | Monitoring: Watched")

    def test_letter_case_does_not_matter(self):
        exe = self.box.program("Idle-Mixed")
        self.addCleanup(kill_all, exe)
        self.box.spawn([exe])
        self.box.write_tasks(b"Mixed | IDLE-MIXED | %s | 100ms\n" % exe.encode())
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        s = self.start()
        self.wait_passes(probes, 5)
        self.assertNotIn(b"Crash", s.output())


class Restarts(SentrelTest):

    def test_empty_process_name_never_restarts(self):
        self.box.write_tasks(b"Nameless | | /nonexistent/prog | 50ms\n")
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = self.box.recorder("cmd")
        s = self.start()
        Supervision.wait_passes(self, probes, 5)
        self.assertNotIn(b"Crash", s.output())
        self.assertEqual(self.box.read_log(starts), [])
        s.wait_for_text(b"Restarts: 0 | Monitoring: Nameless")

    def test_wrong_path_counts_as_restarted(self):
        # The shell starts, so the restart counts, though the program never runs.
        self.box.write_tasks(b"Ghost | nosuchprocess | /nonexistent/prog | 50ms\n")
        s = self.start()
        out = s.wait_for(lambda out: restarts_shown(out, b"Ghost") >= 3)
        self.assertGreaterEqual(crashes(out, b"Ghost"), 3)

    def test_negative_interval_runs_back_to_back(self):
        self.box.write_tasks(b"Busy | | /x | -1s\n")
        probes = self.box.recorder("tasklist")
        self.start()
        Supervision.wait_passes(self, probes, 100)

    def test_missing_shell_gives_crash_lines_only(self):
        # tasklist is there, cmd is not: crash lines without restart lines.
        os.symlink(os.path.join(STANDINS, "tasklist"), os.path.join(self.box.bin, "tasklist"))
        self.box.write_tasks(b"Lonely | nosuchprocess | /x | 50ms\n")
        s = self.start(standins=False)
        s.wait_for(lambda out: crashes(out, b"Lonely") >= 3)
        out = s.wait_for_text(b"Restarts: 0 | Monitoring: Lonely")
        self.assertNotIn(b"restarted", out)

    def test_tasklist_in_working_directory_is_never_run(self):
        stray = os.path.join(self.box.root, "stray.log")
        write_script(self.box.path("tasklist"), "echo called >> %s\n" % stray)
        self.box.write_tasks(b"T | nosuchprocess | /x | 50ms\n")
        probes = self.box.recorder("tasklist")
        self.start(env={"PATH": ".:" + self.box.env()["PATH"]})
        Supervision.wait_passes(self, probes, 5)
        self.assertFalse(os.path.exists(stray))

    def test_arguments_keep_blanks_and_lose_enclosing_quotes(self):
        # Quotes around the whole path, as Explorer copies it, are not part
        # of it; quotes elsewhere are.
        self.box.write_tasks(b'Odd | my app.exe | "/opt/My App/run" | 1h\n'
                             b'Inner | inner.exe | /opt/a"b | 1h\n')
        probes = self.box.recorder("tasklist")
        starts = self.box.recorder("cmd")
        self.start()
        self.assertEqual(sorted(self.box.wait_log(starts, 2)),
                         ['</C><start><></opt/My App/run>', '</C><start><></opt/a"b>'])
        self.assertEqual(sorted(self.box.read_log(probes)),
                         ["</NH></FO><CSV></FI><IMAGENAME eq inner.exe>",
                          "</NH></FO><CSV></FI><IMAGENAME eq my app.exe>"])

    def test_quoted_path_is_started(self):
        exe = self.box.program("idle quoted")
        self.addCleanup(kill_all, exe)
        self.box.write_tasks(b'Quoted | idle quoted | "%s" | 100ms\n' % exe.encode())
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = self.box.recorder("cmd", then=os.path.join(STANDINS, "cmd"))
        s = self.start()
        Supervision.wait_running(self, exe)
        Supervision.wait_passes(self, probes, 5)
        self.assertEqual(self.box.read_log(starts), ["</C><start><><%s>" % exe])
        self.assertEqual(crashes(s.output(), b"Quoted"), 1)

    def test_byte_order_mark_keeps_the_header_a_comment(self):
        # The template as an editor saves it "with BOM": only its example
        # task is probed, never the header's "ProcessName".
        self.box.write_tasks(
            b"\xef\xbb\xbf# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)\r\n"
            b"Watchdog | Quorrel.exe | /nonexistent/Quorrel.exe | 100ms\r\n")
        probes = self.box.recorder("tasklist")
        self.start()
        Supervision.wait_passes(self, probes, 5)
        self.assertEqual(set(self.box.read_log(probes)),
                         {"</NH></FO><CSV></FI><IMAGENAME eq Quorrel.exe>"})

    def test_tasks_run_in_parallel_in_file_order(self):
        self.box.write_tasks(b"One | | /x | 1h\nTwo | | /x | 1h\nThree | | /x | 1h\n"
                             b"One | | /x | 1h\n")
        probes = self.box.recorder("tasklist")
        self.start()
        Supervision.wait_passes(self, probes, 4)
        self.assertEqual(len(self.box.read_log(probes)), 4)


class Descriptors(SentrelTest):

    def test_children_get_only_the_standard_descriptors(self):
        # Sentrel is started holding an extra open descriptor, and holds its
        # own (tasks.txt while reading, pipes of other probes); its children
        # see 0, 1 and 2 only, and 3 is the listing's own.
        fds = os.path.join(self.box.root, "fds.txt")
        write_script(os.path.join(self.box.bin, "tasklist"),
                     "exec /bin/ls /proc/self/fd > %s\n" % fds)
        self.box.write_tasks(b"a | b | /x | 1h\n")
        extra = os.open("/dev/null", os.O_RDONLY)
        self.addCleanup(os.close, extra)
        os.set_inheritable(extra, True)
        p = subprocess.Popen([harness.SENTREL], cwd=self.box.cwd, env=self.box.env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             pass_fds=(extra,), start_new_session=True)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        end = time.monotonic() + harness.DEADLINE
        while not (os.path.exists(fds) and open(fds).read().endswith("\n")):
            self.assertLess(time.monotonic(), end)
            time.sleep(0.05)
        with open(fds) as f:
            self.assertEqual(f.read().split(), ["0", "1", "2", "3"])


class ClosedDescriptors(SentrelTest):

    def test_started_without_standard_descriptors(self):
        # Nothing can be printed, but supervision goes on, and the files and
        # pipes Sentrel opens never stand in for its output.
        exe = self.box.program("idle-closed")
        self.addCleanup(kill_all, exe)
        self.box.write_tasks(b"Closed | idle-closed | %s | 50ms\n" % exe.encode())
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = self.box.recorder("cmd", then=os.path.join(STANDINS, "cmd"))

        def close_standard():
            for fd in (0, 1, 2):
                os.close(fd)

        p = subprocess.Popen([harness.SENTREL], cwd=self.box.cwd, env=self.box.env(),
                             preexec_fn=close_standard, start_new_session=True)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        Supervision.wait_running(self, exe)
        Supervision.wait_passes(self, probes, 20)
        self.assertEqual(self.box.read_log(starts), ["</C><start><><%s>" % exe])
        self.assertIsNone(p.poll())


class Chinese(SentrelTest):
    culture = "zh-CN"

    def test_catalogue_lines(self):
        self.box.write_tasks("记事本 | nosuchprocess | /nonexistent | 1h\n")
        s = self.start()
        out = s.wait_for_text("自动拉起次数: 1 | 当前巡检: 记事本".encode())
        self.assertRegex(out, re.compile(r"\n\[\d\d:\d\d:\d\d\] 检测到异常退出: 记事本\n".encode()))
        self.assertRegex(out, re.compile(r"\[\d\d:\d\d:\d\d\] 进程已重新拉起。\n".encode()))

    def test_status_cuts_long_names_by_bytes(self):
        # Twelve characters, 36 bytes: cut after 32 bytes, inside the
        # eleventh character; in a pipe the broken bytes pass unchanged.
        name = "一二三四五六七八九十甲乙"
        self.box.write_tasks("%s | | /x | 1h\n" % name)
        s = self.start()
        cut = name.encode()[:32] + b"..."
        s.wait_for_text(b"\xe5\xbd\x93\xe5\x89\x8d\xe5\xb7\xa1\xe6\xa3\x80: " + cut)


if __name__ == "__main__":
    unittest.main()
