"""Faults end to end: broken or missing commands, a task file that changes
under us, unwritable output, very many tasks, random and over-long lines.
Whatever happens, Sentrel keeps to its defined behaviour and never crashes."""

import os
import random
import re
import signal

import harness
import kit
from harness import SentrelTest, write_script
from kit import calls, crashes, probed_images, restarts, wait_until


class BrokenTasklist(SentrelTest):

    def test_failing_or_garbled_output(self):
        # The probe reads whatever a tasklist that ended well printed; the
        # name test still finds (or misses) the name inside the noise. One
        # that says it failed is no answer, whatever it printed: nothing
        # started, and the notice.
        rng = random.Random(5)
        noise = bytes(rng.randrange(256) for _ in range(4096))
        invalid_gbk = b"\x81\xff\x80\xfe\x30\x81\x7f\xa3\xa0\xfe\xa0\x81"
        huge = noise * 1000  # 4 MB
        cases = (
            # (what, output, exit status, found: True, False, or None for no answer)
            ("prints nothing", b"", 0, False),
            ("names it on its last line", b"GARBLED.EXE\n", 0, True),
            ("binary", noise + b"\ngarbled.exe\n" + noise, 0, True),
            ("binary without the name", noise, 0, False),
            ("invalid GBK", invalid_gbk + b"\nGarbled.Exe\n" + invalid_gbk, 0, True),
            ("huge", huge + b"\ngarbled.exe\n" + huge, 0, True),
            ("huge without the name", huge, 0, False),
            ("names it, then fails", b"GARBLED.EXE\n", 1, None),
            ("prints nothing and fails", b"", 1, None),
            ("binary without the name, then fails", noise, 2, None),
        )
        for what, output, status, found in cases:
            with self.subTest(what):
                box = self.sandbox()
                data = box.file("tasklist.out")
                with open(data, "wb") as f:
                    f.write(output)
                write_script(os.path.join(box.bin, "tasklist"),
                             "cat %s\necho 'ERROR: out of luck' >&2\nexit %d\n" % (data, status))
                cmd_log = box.recorder("cmd")
                box.write_tasks(b"garbled | garbled.exe | /nonexistent | 100ms\n")
                s = self.start(box)
                # The name shows in the status line only once a pass is over.
                s.wait_for_text(b"Monitoring: garbled", count=3)
                out = s.output()
                if found is None:
                    out = s.wait_for(lambda out: kit.notices(out, b"garbled") >= 1)
                    self.assertNotIn(b"Crash detected", out)
                    self.assertEqual(calls(cmd_log), [])
                elif found:
                    self.assertNotIn(b"Crash detected", out)
                    self.assertEqual(calls(cmd_log), [])
                else:
                    out = s.wait_for(lambda out: restarts(out) >= 2)
                    self.assertGreaterEqual(crashes(out, b"garbled"), 2)


class DyingTasklist(SentrelTest):

    def test_probe_killed_by_a_signal_is_no_answer(self):
        # The OOM killer ends a tasklist with SIGKILL; a crash ends it with
        # SIGSEGV. What it printed may be cut short, so it says nothing about
        # the program, which runs the whole time: no crash line, one copy.
        for signal_name in ("KILL", "SEGV"):
            with self.subTest(signal_name):
                box = self.sandbox()
                idle = box.program("alive")
                box.spawn([idle])
                log = box.file("tasklist.log")
                write_script(os.path.join(box.bin, "tasklist"),
                             'echo x >> "%s"\nkill -%s $$\n' % (log, signal_name))
                cmd_log = box.recorder("cmd", then=os.path.join(harness.STANDINS, "cmd"))
                box.write_tasks(b"alive | alive | %s | 50ms\n" % idle.encode())
                s = self.start(box)
                # Should it fail, the copies Sentrel started end too.
                self.addCleanup(harness.end_what_it_started, s, idle)
                wait_until(lambda: len(kit.lines(log)) >= 10, "ten probes", s)
                s.wait_for_text(b"Monitoring: alive")
                out = s.output()
                self.assertNotIn(b"Crash detected", out)
                self.assertEqual(calls(cmd_log), [])
                self.assertEqual(len(harness.pids_of(idle)), 1)


class UnansweredChecks(SentrelTest):

    def test_a_failed_check_starts_nothing_and_says_so_once(self):
        # Each tasklist below fails until a flag file exists, then is the
        # stand-in; the first is not on PATH at all until it is put back. While
        # it fails, the program runs the whole time: no crash line, no start,
        # one copy, and one notice that no answer came. Once it answers again,
        # a program killed is restarted exactly once.
        ignore_sigchld = lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)
        standin = os.path.join(harness.STANDINS, "tasklist")
        cases = (
            # (what, how tasklist fails, culture, Sentrel's preexec_fn)
            ("moved away, as an upgrade does for a moment", None, "en-US", None),
            ("exit status 1, nothing printed",
             "echo 'ERROR: Invalid class.' >&2\nexit 1\n", "en-US", None),
            ("exit status 1, nothing printed, in Chinese",
             "echo 'ERROR: Invalid class.' >&2\nexit 1\n", "zh-CN", None),
            ("exit status 1 after a partial row", "printf '\"ua'\nexit 1\n", "en-US", None),
            ("the stand-in short of descriptors", 'ulimit -n 4\nexec "%s" "$@"\n' % standin,
             "en-US", None),
            ("killed by a signal, Sentrel's parent ignoring SIGCHLD", "kill -KILL $$\n", "en-US",
             ignore_sigchld),
        )
        for i, (what, failure, culture, preexec_fn) in enumerate(cases):
            with self.subTest(what):
                # A name of its own: the copy started here outlives the case.
                name = "ua%d-%d" % (os.getpid(), i)
                box = self.sandbox(culture)
                exe = box.program(name)
                self.addCleanup(harness.kill_all, exe)
                box.spawn([exe])
                wait_until(lambda: len(harness.pids_of(exe)) == 1, "the program")
                log, flag = box.file("tasklist.log"), box.file("answers")
                tasklist = os.path.join(box.bin, "tasklist")
                if failure is None:
                    # Put back whole by a rename, answering at once.
                    away = box.file("tasklist.new")
                    write_script(away, 'echo x >> "%s"\nexec "%s" "$@"\n' % (log, standin))
                    answer = lambda: os.rename(away, tasklist)
                else:
                    write_script(tasklist, 'echo x >> "%s"\n[ -e "%s" ] && exec "%s" "$@"\n%s'
                                 % (log, flag, standin, failure))
                    answer = lambda: open(flag, "w").close()
                cmd_log = box.recorder("cmd", then=os.path.join(harness.STANDINS, "cmd"))
                # Long enough for a restarted copy to show before the next
                # check, however busy the machine.
                box.write_tasks(("%s | %s | %s | 300ms\n" % (name, name, exe)).encode())
                # Without the stand-ins' folder on PATH, whose tasklist would
                # answer; the powershell stand-in and cmd are in the sandbox.
                s = self.start(box, standins=failure is not None, preexec_fn=preexec_fn)
                self.addCleanup(harness.end_what_it_started, s, exe)
                probes = lambda: len(kit.lines(log))
                # A missing tasklist leaves no trace of a check: the status
                # line, drawn every 200 ms, counts the time instead, nine
                # drawings for six checks of 300 ms.
                drawings = lambda: s.output().count(b"[Live]")
                passes, more = (drawings, 9) if failure is None else (probes, 6)
                stamped = lambda: len(re.findall(rb"\[\d\d:\d\d:\d\d\] ", s.output()))
                kit.stays(lambda: (kit.notices(s.output(), name.encode(), culture), stamped(),
                                   len(kit.calls(cmd_log)), len(harness.pids_of(exe))),
                          (1, 1, 0, 1), passes, more=more,
                          what="notices, messages, starts and copies", proc=s)

                answer()
                answered = probes() + 3
                wait_until(lambda: probes() >= answered, "three more probes", s)
                harness.kill_all(exe)
                kit.stays(lambda: (len(kit.calls(cmd_log)), len(harness.pids_of(exe))), (1, 1),
                          probes, more=6, what="starts and copies", proc=s)
                # The notice, one crash line and its restart line.
                self.assertEqual(stamped(), 3, s.output())
                self.assertEqual(kit.notices(s.output(), name.encode(), culture), 1)


class ShortNames(SentrelTest):

    def test_names_inside_the_notice_are_not_found(self):
        # "INFO: No tasks are running which match the specified criteria."
        # holds "run", "info" and "a": programs of those names that are gone
        # are reported and restarted like any other.
        names = (b"run", b"info", b"a", b"tasks")
        cmd_log = self.box.recorder("cmd")
        self.box.write_tasks(b"".join(b"%s | %s | /nonexistent/%s | 100ms\n" % (n, n, n)
                                      for n in names))
        s = self.start()
        out = s.wait_for(lambda out: all(crashes(out, n) >= 2 for n in names))
        self.assertGreaterEqual(restarts(out), 2 * len(names))
        for n in names:
            self.assertIn(kit.start_call("/nonexistent/" + n.decode()), calls(cmd_log))


class BrokenShell(SentrelTest):

    def test_missing_cmd_never_counts_a_restart(self):
        self.box.standin("tasklist")
        self.box.write_tasks(b"gone | gone.exe | /nonexistent | 50ms\n")
        s = self.start(standins=False)
        s.wait_for(lambda out: crashes(out, b"gone") >= 3)
        # A status drawn after those passes still counts nothing.
        before = s.output().count(b"[Live]")
        out = s.wait_for_text(b"[Live]", count=before + 2)
        self.assertEqual(restarts(out), 0)
        self.assertIn(b"[Live] Restarts: 0 | Monitoring: gone", out)
        self.assertNotRegex(out, rb"Restarts: [1-9]")


class TaskFileAfterStart(SentrelTest):

    def test_file_is_read_once(self):
        cases = (
            ("removed", None),
            ("rewritten", b"other | other.exe | /nonexistent | 50ms\n"),
            ("emptied", b""),
        )
        for what, content in cases:
            with self.subTest(what):
                box = self.sandbox()
                log = box.recorder("tasklist")
                box.write_tasks(b"first | first.exe | /nonexistent | 50ms\n")
                s = self.start(box)
                s.wait_for(lambda out: crashes(out, b"first"))
                if content is None:
                    os.remove(box.path("tasks.txt"))
                else:
                    box.write_tasks(content)
                box.wait_passes(log, 5, s)
                self.assertEqual(set(probed_images(log)), {"first.exe"})
                self.assertNotIn(b"other", s.output())
                self.assertEqual(os.path.exists(box.path("tasks.txt")), content is not None)


class UnwritableOutput(SentrelTest):

    def test_supervision_goes_on(self):
        # Every message is lost, yet restarts go on, as the shell calls show.
        def closed_pipe():
            r, w = os.pipe()
            os.close(r)
            return w

        def full_disk():
            return os.open("/dev/full", os.O_WRONLY)

        for what, opener in (("closed pipe", closed_pipe), ("/dev/full", full_disk)):
            with self.subTest(what):
                box = self.sandbox()
                log = box.recorder("cmd", then=os.path.join(harness.STANDINS, "cmd"))
                box.write_tasks(b"lost | lost.exe | /nonexistent | 50ms\n")
                fd = opener()
                try:
                    s = self.start(box, stdout=fd)
                finally:
                    os.close(fd)
                box.wait_passes(log, 5, s)
                self.assertIsNone(s.proc.poll())


class ManyTasks(SentrelTest):

    def test_a_thousand_workers(self):
        # The recorded tasklist names the image it was asked about, so every
        # probe finds its process and nothing is restarted.
        log = self.box.recorder("tasklist", echo=True)
        self.box.write_tasks("".join("task-%d | image-%d.exe | /nonexistent | 1h\n" % (i, i)
                                     for i in range(1000)))
        s = self.start()
        wait_until(lambda: len(set(probed_images(log))) >= 1000, "1,000 probes", s)
        self.assertEqual(set(probed_images(log)), {"image-%d.exe" % i for i in range(1000)})
        # Still responsive: the status line keeps drawing.
        drawn = s.output().count(b"[Live]")
        s.wait_for_text(b"[Live]", count=drawn + 3)
        self.assertNotIn(b"Crash detected", s.output())


class OddTaskFiles(SentrelTest):

    def test_random_bytes(self):
        # Random bytes without a "|" never make a task; valid lines among them
        # are supervised all the same.
        for seed in range(4):
            rng = random.Random(seed)
            noise = bytes(b for b in rng.randbytes(20000) if b != ord("|"))
            with_task = seed % 2 == 1
            content = noise
            if with_task:
                content = noise[:9000] + b"\nfound | found.exe | /nonexistent | 1h\n" + noise[9000:]
            with self.subTest(seed=seed, with_task=with_task):
                box = self.sandbox()
                box.write_tasks(content)
                if with_task:
                    s = self.start(box)
                    s.wait_for(lambda out: crashes(out, b"found") and restarts(out))
                else:
                    rc, out = box.run()
                    self.assertEqual(rc, 0)
                    self.assertEqual(out.replace(kit.STATUS_EN, b""), kit.NO_TASKS_EN)

    def test_longest_lines(self):
        # A line may hold 65,535 bytes before its line feed, a carriage return
        # of CR LF included. The first longer line ends the reading: the tasks
        # before it stay, it and all after it are dropped.
        def long_task(size):
            tail = b" | long.exe | /nonexistent | 100ms"
            return b"L" * (size - len(tail)) + tail

        cases = (
            (long_task(65535) + b"\n", True),
            (long_task(65536) + b"\n", False),
            (long_task(65534) + b"\r\n", True),
            (long_task(65535) + b"\r\n", False),
            (long_task(65535), True),  # last line, no line feed
            (long_task(65536), False),
        )
        for line, read in cases:
            size = len(line.rstrip(b"\n"))
            with self.subTest(size=size, ending=line[size:]):
                box = self.sandbox()
                log = box.recorder("tasklist")
                after = b"after | after.exe | /nonexistent | 100ms\n" if line.endswith(b"\n") else b""
                box.write_tasks(b"before | before.exe | /nonexistent | 100ms\n" + line + after)
                s = self.start(box)
                # All workers start together: once "before" has been probed
                # five times, the others have had their first pass.
                wait_until(lambda: probed_images(log).count("before.exe") >= 5,
                           "five probes", s)
                expected = {"before.exe"}
                if read:
                    expected |= {"long.exe", "after.exe"} if after else {"long.exe"}
                    wait_until(lambda: expected <= set(probed_images(log)), str(expected), s)
                self.assertEqual(set(probed_images(log)), expected)


if __name__ == "__main__":
    kit.main()
