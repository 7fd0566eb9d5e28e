"""Supervision end to end: real programs killed and brought back, with the
exact arguments Sentrel gives tasklist and cmd."""

import os
import re
import shutil
import signal
import subprocess
import time

import harness
import kit
from harness import STANDINS, SentrelTest, kill_all, pids_of, write_script
from kit import calls, crashes, probe_call, restarts, start_call, wait_until


class Supervision(SentrelTest):

    def supervise(self, box, exe_name, interval=b"500ms"):
        """Supervises a copy of the idle program named `exe_name`; returns its
        path, the running Sentrel and the logs of tasklist and cmd calls."""
        exe = box.program(exe_name)
        self.addCleanup(kill_all, exe)
        box.write_tasks(b"Watched | %s | %s | %s\n" % (exe_name.encode(), exe.encode(), interval))
        probes = box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = box.recorder("cmd", then=os.path.join(STANDINS, "cmd"))
        return exe, self.start(box), probes, starts

    def test_killed_program_is_restarted(self):
        # A 30-character file name is longer than the default tasklist table
        # shows; a Chinese one reaches Sentrel in GBK. The interval leaves a
        # restart time to finish before the next pass looks.
        for name in ("idle-watched", "a-long-program-name-of-30-char", "记事本"):
            with self.subTest(name=name):
                box = self.sandbox()
                exe, s, probes, starts = self.supervise(box, name)

                def state():
                    out = s.output()
                    return (crashes(out, b"Watched"), restarts(out), len(pids_of(exe)),
                            len(calls(starts)))

                # While it runs, passes go by without a word and without a
                # second copy.
                passes = lambda: len(calls(probes))
                kit.stays(state, (1, 1, 1, 1), passes, what="crashes, restarts, copies, starts",
                          proc=s)
                for pid in pids_of(exe):
                    os.kill(pid, signal.SIGKILL)
                kit.stays(state, (2, 2, 1, 2), passes, what="crashes, restarts, copies, starts",
                          proc=s)
                s.wait_for_text(b"\r[Live] Restarts: 2 | Monitoring: Watched")

                self.assertEqual(calls(probes)[0], probe_call(name))
                self.assertEqual(calls(starts), [start_call(exe)] * 2)
                s.stop()
                kill_all(exe)

    def test_crash_then_restart_lines(self):
        exe, s, probes, starts = self.supervise(self.box, "idle-lines", b"1h")
        out = s.wait_for(lambda out: re.search(kit.RESTART, out))
        # A drawing of the status line may come between.
        m = re.search(kit.CRASH % b"Watched" + rb"(\r\[Live\][^\n\r]*)*" + kit.RESTART, out)
        self.assertIsNotNone(m, out)
        s.wait_for_text(b"\r[Live] Restarts: 1 | Monitoring: Watched")

    def test_letter_case_does_not_matter(self):
        exe = self.box.program("Idle-Mixed")
        self.addCleanup(kill_all, exe)
        self.box.spawn([exe])
        self.box.write_tasks(b"Mixed | IDLE-MIXED | %s | 100ms\n" % exe.encode())
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        s = self.start()
        self.box.wait_passes(probes, 5, s)
        self.assertNotIn(b"Crash", s.output())


class Restarts(SentrelTest):

    def test_empty_process_name_never_restarts(self):
        self.box.write_tasks(b"Nameless | | /nonexistent/prog | 50ms\n")
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = self.box.recorder("cmd")
        s = self.start()
        self.box.wait_passes(probes, 5, s)
        self.assertNotIn(b"Crash", s.output())
        self.assertEqual(calls(starts), [])
        s.wait_for_text(b"Restarts: 0 | Monitoring: Nameless")

    def test_wrong_path_counts_as_restarted(self):
        # The shell starts, so the restart counts, though the program never runs.
        self.box.write_tasks(b"Ghost | nosuchprocess | /nonexistent/prog | 50ms\n")
        s = self.start()
        out = s.wait_for(lambda out: kit.restarts_shown(out, b"Ghost") >= 3)
        self.assertGreaterEqual(crashes(out, b"Ghost"), 3)

    def test_negative_interval_runs_back_to_back(self):
        self.box.write_tasks(b"Busy | | /x | -1s\n")
        probes = self.box.recorder("tasklist")
        s = self.start()
        self.box.wait_passes(probes, 100, s)

    def test_missing_shell_gives_crash_lines_only(self):
        # tasklist is there, cmd is not: crash lines without restart lines.
        self.box.standin("tasklist")
        self.box.write_tasks(b"Lonely | nosuchprocess | /x | 50ms\n")
        s = self.start(standins=False)
        s.wait_for(lambda out: crashes(out, b"Lonely") >= 3)
        out = s.wait_for_text(b"Restarts: 0 | Monitoring: Lonely")
        self.assertNotIn(b"restarted", out)

    def test_tasklist_in_working_directory_is_never_run(self):
        stray = self.box.file("stray.log")
        write_script(self.box.path("tasklist"), "echo called >> %s\n" % stray)
        self.box.write_tasks(b"T | nosuchprocess | /x | 50ms\n")
        probes = self.box.recorder("tasklist")
        s = self.start(env={"PATH": ".:" + self.box.env()["PATH"]})
        self.box.wait_passes(probes, 5, s)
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
                         [start_call("/opt/My App/run"), start_call('/opt/a"b')])
        self.assertEqual(sorted(calls(probes)), [probe_call("inner.exe"), probe_call("my app.exe")])

    def test_path_that_is_not_utf8_runs_as_written(self):
        # A Linux path is bytes: a folder named in Latin-1 reaches cmd as it
        # is, byte for byte.
        self.box.write_tasks(b"Latin | latin.exe | /opt/\xdcbung/run | 1h\n")
        self.box.recorder("tasklist")
        starts = self.box.recorder("cmd")
        s = self.start()
        self.box.wait_log(starts)
        self.assertEqual(kit.read(starts).split(b"\t", 1)[1], b"</C><start><></opt/\xdcbung/run>\n")
        s.wait_for(lambda out: crashes(out, b"Latin") == 1)

    def test_quoted_path_is_started(self):
        exe = self.box.program("idle quoted")
        self.addCleanup(kill_all, exe)
        self.box.write_tasks(b'Quoted | idle quoted | "%s" | 500ms\n' % exe.encode())
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = self.box.recorder("cmd", then=os.path.join(STANDINS, "cmd"))
        s = self.start()
        kit.stays(lambda: (calls(starts), crashes(s.output(), b"Quoted"), len(pids_of(exe))),
                  ([start_call(exe)], 1, 1), lambda: len(calls(probes)),
                  what="starts, crashes, copies", proc=s)

    def test_byte_order_mark_keeps_the_header_a_comment(self):
        # The template as an editor saves it "with BOM": only its example
        # task is probed, never the header's "ProcessName".
        self.box.write_tasks(
            b"\xef\xbb\xbf# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)\r\n"
            b"Watchdog | Quorrel.exe | /nonexistent/Quorrel.exe | 100ms\r\n")
        probes = self.box.recorder("tasklist")
        s = self.start()
        self.box.wait_passes(probes, 5, s)
        self.assertEqual(set(calls(probes)), {probe_call("Quorrel.exe")})

    def test_every_task_probes_in_parallel(self):
        # Each probe waits at a gate that opens only once four probes wait
        # there: workers that took turns would never get that far. A task
        # listed twice has a worker of its own. Which worker probes first is
        # not fixed, so the order is not checked.
        gate = self.box.file("gate")
        at_gate = write_script(self.box.file("at-gate"), 'while [ -d "%s" ] && [ ! -e "%s" ]; '
                               'do sleep 0.05; done\n' % (self.box.root, gate))
        probes = self.box.recorder("tasklist", then=at_gate)
        self.box.write_tasks(b"One | one.exe | /x | 1h\nTwo | two.exe | /x | 1h\n"
                             b"Three | three.exe | /x | 1h\nOne | one.exe | /x | 1h\n")
        s = self.start()
        self.assertEqual(sorted(self.box.wait_log(probes, 4)),
                         [probe_call(n) for n in ("one.exe", "one.exe", "three.exe", "two.exe")])
        self.assertNotIn(b"Crash", s.output())
        open(gate, "w").close()
        out = s.wait_for_text(b"Restarts: 4 |")
        self.assertEqual([crashes(out, n) for n in (b"One", b"Two", b"Three")], [2, 1, 1])


class Storm(SentrelTest):
    """Every program dies at the same moment, as at a logoff or when the
    kernel kills a whole group for want of memory: the workers' checks then
    share scans of /proc, and their restarts all run at once. The interval
    leaves room for every program to start before its next check, even
    built with the sanitizers on a loaded machine: a program that takes
    longer than its interval to appear is started again, by design."""

    TASKS = 20
    INTERVAL = 2.0
    PASSES = 3

    def copies(self, folder):
        """The pids of the processes that run each program of `folder`, by
        program path: one look at /proc for all of them."""
        found = {}
        for pid, fields in harness.process_stats():
            if fields[0] == b"Z":
                continue
            try:
                exe = os.readlink("/proc/%d/exe" % pid)
            except OSError:
                continue
            if os.path.dirname(exe) == folder:
                found.setdefault(exe, []).append(pid)
        return found

    def kill_until_none(self, folder):
        """Kills every copy until none is left: a restart under way when
        Sentrel was stopped starts its program a moment later."""
        for running in self.running:
            running.stop()
        quiet = 0
        while quiet < 5:
            pids = [p for ps in self.copies(folder).values() for p in ps]
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            quiet = 0 if pids else quiet + 1
            time.sleep(0.1)

    def test_programs_killed_together_come_back_once_each(self):
        # Names of this run's own: a copy that another run left behind
        # would count as running.
        tag = os.path.basename(self.box.root)[-8:]
        names = ["storm-%s-%02d" % (tag, i) for i in range(self.TASKS)]
        exes = [self.box.program(n) for n in names]
        folder = os.path.dirname(exes[0])
        self.addCleanup(self.kill_until_none, folder)
        self.box.write_tasks(b"".join(b"%s | %s | %s | %gs\n" % (n.encode(), n.encode(),
                                                                  e.encode(), self.INTERVAL)
                                      for n, e in zip(names, exes)))
        s = self.start()
        one_each = {exe: 1 for exe in exes}

        def state():
            out = s.output()
            return restarts(out), {exe: len(ps) for exe, ps in self.copies(folder).items()}

        # Not running at start: each is started once, and stays one copy.
        began = time.monotonic()
        passes = lambda: int((time.monotonic() - began) / self.INTERVAL)
        kit.stays(state, (self.TASKS, one_each), passes, self.PASSES, "restarts, copies", s)
        for pids in self.copies(folder).values():
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
        kit.stays(state, (2 * self.TASKS, one_each), passes, self.PASSES, "restarts, copies", s)
        out = s.output()
        self.assertEqual([crashes(out, n.encode()) for n in names], [2] * self.TASKS)


class InPlaceUpgrade(SentrelTest):

    def test_a_stand_in_replaced_beside_sentrel_is_still_its_own(self):
        # Sentrel laid out as the packages lay it out, its stand-ins beside
        # it. An upgrade puts a new tasklist there under the same name, a new
        # file: here the recorder, which logs every start and then runs the
        # stand-in. Being Sentrel's own, it is never started: its work is
        # done in-process.
        tree = self.box.mkdir("libexec")
        sentrel = shutil.copy(harness.SENTREL, os.path.join(tree, "sentrel"))
        for name in ("tasklist", "cmd", "powershell"):
            shutil.copy(os.path.join(STANDINS, name), os.path.join(tree, name))
        exe = self.box.program("upgraded")
        self.addCleanup(kill_all, exe)
        self.box.spawn([exe])
        self.box.write_tasks(b"Watched | upgraded | %s | 100ms\n" % exe.encode())
        s = self.start(env={"PATH": tree + ":/usr/bin:/bin"}, exe=sentrel)
        s.wait_for_text(b"Monitoring: Watched")
        new = os.path.join(tree, "tasklist.new")
        shutil.copy(harness.RECORDER, new)
        with open(os.path.join(tree, "tasklist.then"), "w") as f:
            f.write(os.path.join(STANDINS, "tasklist"))
        os.rename(new, os.path.join(tree, "tasklist"))
        log = os.path.join(tree, "tasklist.log")
        drawings = lambda: s.output().count(b"[Live]")
        # A second for the new file to count as Sentrel's own, and then no
        # start at all.
        seen = drawings() + 10
        wait_until(lambda: drawings() >= seen, "two seconds of drawings", s)
        started = len(calls(log))
        kit.stays(lambda: len(calls(log)), started, drawings, more=10, what="tasklist's starts",
                  proc=s)
        self.assertNotIn(b"Crash detected", s.output())
        self.assertEqual(len(harness.pids_of(exe)), 1)


class LongNames(SentrelTest):

    def test_a_long_name_whose_main_thread_ended_is_never_started_again(self):
        # The kernel keeps 15 bytes of a command name, all that is left to
        # read of a process whose main thread has ended but for the program
        # its other threads run: found by that, it runs, and no copy starts.
        name = "ln%d-long-running-worker-daemon" % os.getpid()
        exe = shutil.copy(os.path.realpath("/usr/bin/python3"), self.box.file(name))
        pid = self.box.spawn([exe, "-c", harness.PY_MAIN_EXIT]).pid
        wait_until(lambda: harness.main_thread_ended(pid), "its main thread to end")
        starts = self.box.recorder("cmd")
        self.box.write_tasks(("Daemon | %s | %s | 100ms\n" % (name, exe)).encode())
        s = self.start()
        drawings = lambda: s.output().count(b"Monitoring: Daemon")
        kit.stays(lambda: (crashes(s.output()), len(calls(starts))), (0, 0), drawings, more=10,
                  what="crash lines and starts", proc=s)


class Descriptors(SentrelTest):

    def test_children_get_only_the_standard_descriptors(self):
        # Sentrel is started holding an extra open descriptor, and holds its
        # own (tasks.txt while reading, pipes of other probes); each command
        # it runs sees 0, 1 and 2 only, and 3 is the listing's own.
        listings = {name: self.box.file(name + ".fds")
                    for name in ("powershell", "tasklist", "cmd")}
        for name, listing in listings.items():
            write_script(os.path.join(self.box.bin, name),
                         "exec /bin/ls /proc/self/fd > %s\n" % listing)
        self.box.write_tasks(b"a | b | /x | 1h\n")
        extra = os.open("/dev/null", os.O_RDONLY)
        self.addCleanup(os.close, extra)
        os.set_inheritable(extra, True)
        p = subprocess.Popen([harness.SENTREL], cwd=self.box.cwd, env=self.box.env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             pass_fds=(extra,), start_new_session=True)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        for name, listing in listings.items():
            with self.subTest(name):
                kit.wait_until(lambda: kit.read(listing).endswith(b"\n"), "the listing", p)
                self.assertEqual(kit.read(listing).split(), [b"0", b"1", b"2", b"3"])


class ClosedDescriptors(SentrelTest):

    def test_started_without_standard_descriptors(self):
        # Nothing can be printed, but supervision goes on, and the files and
        # pipes Sentrel opens never stand in for its output: one program is
        # started (at the only pass of its task), the other is found running
        # at every pass.
        started = self.box.program("idle-started")
        running = self.box.program("idle-running")
        for exe in (started, running):
            self.addCleanup(kill_all, exe)
        self.box.spawn([running])
        self.box.write_tasks(b"Started | idle-started | %s | 1h\n"
                             b"Running | idle-running | %s | 50ms\n" % (started.encode(),
                                                                        running.encode()))
        probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))
        starts = self.box.recorder("cmd", then=os.path.join(STANDINS, "cmd"))

        def close_standard():
            for fd in (0, 1, 2):
                os.close(fd)

        p = subprocess.Popen([harness.SENTREL], cwd=self.box.cwd, env=self.box.env(),
                             preexec_fn=close_standard, start_new_session=True)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        kit.stays(lambda: (calls(starts), len(pids_of(started)), len(pids_of(running))),
                  ([start_call(started)], 1, 1),
                  lambda: kit.probed_images(probes).count("idle-running"), more=20,
                  what="starts and copies", proc=p)


class Chinese(SentrelTest):
    culture = "zh-CN"

    def test_catalogue_lines(self):
        self.box.write_tasks("记事本 | nosuchprocess | /nonexistent | 1h\n")
        s = self.start()
        out = s.wait_for_text("自动拉起次数: 1 | 当前巡检: 记事本".encode())
        self.assertRegex(out, re.compile(r"\n\[\d\d:\d\d:\d\d\] 检测到异常退出: 记事本\n".encode()))
        self.assertRegex(out, re.compile(r"\[\d\d:\d\d:\d\d\] 进程已重新拉起。\n".encode()))

    def test_status_cuts_long_names_by_bytes(self):
        # In a pipe the broken bytes of the cut pass unchanged.
        self.box.write_tasks("%s | | /x | 1h\n" % kit.LONG_NAME_ZH)
        s = self.start()
        s.wait_for_text(kit.CUT_STATUS_ZH)


if __name__ == "__main__":
    kit.main()
