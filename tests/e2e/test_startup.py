"""Start-up end to end: language, banner, first run, and the two ends that
Sentrel chooses itself."""

import os
import pty
import resource
import select
import signal
import subprocess

import harness
import kit
from harness import SentrelTest, become_nobody, write_script
from kit import (FAILED_RUN_EN, FAILED_RUN_ZH, FIRST_RUN_EN, FIRST_RUN_ZH, NO_TASKS_EN,
                 NO_TASKS_ZH, STATUS_EN, STATUS_ZH, TEMPLATE_EN, TEMPLATE_ZH)


class FirstRun(SentrelTest):

    def test_writes_template_and_ends(self):
        for culture, output, template in (("en-US", FIRST_RUN_EN, TEMPLATE_EN),
                                          ("zh-CN", FIRST_RUN_ZH, TEMPLATE_ZH)):
            with self.subTest(culture=culture):
                box = self.sandbox(culture)
                rc, out = box.run()
                self.assertEqual(rc, 0)
                self.assertEqual(out, output)
                with open(box.path("tasks.txt"), "rb") as f:
                    self.assertEqual(f.read(), template)

    def test_second_run_reads_the_template(self):
        # The template's only task is a Windows path: it is a valid task, so
        # Sentrel starts supervising instead of ending.
        self.assertEqual(self.box.run()[0], 0)
        s = self.start()
        s.wait_for(lambda out: kit.crashes(out, b"Watchdog"))

    def test_unwritable_directory_says_so(self):
        # As root a directory's mode does not stop us, but sysfs refuses new
        # files to everyone.
        for culture, output in (("en-US", FAILED_RUN_EN), ("zh-CN", FAILED_RUN_ZH)):
            with self.subTest(culture=culture):
                box = self.sandbox(culture)
                if os.geteuid() == 0:
                    box.cwd = "/sys/kernel"
                else:
                    os.chmod(box.cwd, 0o555)
                for attempt in range(2):  # the next run does the same
                    rc, out = box.run()
                    self.assertEqual(rc, 0)
                    self.assertEqual(out, output)
                    self.assertFalse(os.path.exists(box.path("tasks.txt")))

    def test_partly_written_template_is_removed(self):
        def limit_file_size():
            # Writes past 40 bytes fail with EFBIG instead of killing us.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40))

        p = subprocess.run([harness.SENTREL], cwd=self.box.cwd, env=self.box.env(),
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           preexec_fn=limit_file_size, timeout=harness.DEADLINE)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stdout, FAILED_RUN_EN)
        self.assertFalse(os.path.exists(self.box.path("tasks.txt")))

    def test_existing_name_is_left_alone(self):
        # A directory of that name exists: nothing is created or announced,
        # and reading it gives no tasks.
        os.mkdir(self.box.path("tasks.txt"))
        rc, out = self.box.run()
        self.assertEqual(rc, 0)
        self.assertEqual(out.replace(STATUS_EN, b""), NO_TASKS_EN)
        self.assertTrue(os.path.isdir(self.box.path("tasks.txt")))


    def test_dangling_link_is_not_written_through(self):
        target = os.path.join(self.box.root, "elsewhere.txt")
        os.symlink(target, self.box.path("tasks.txt"))
        rc, out = self.box.run()
        self.assertEqual(rc, 0)
        self.assertEqual(out.replace(STATUS_EN, b""), NO_TASKS_EN)
        self.assertFalse(os.path.exists(target))


class Language(SentrelTest):

    def test_culture_selects_language(self):
        # One culture for each language; app/locale_test.cc holds the rules.
        cases = (("zh-TW", FIRST_RUN_ZH), ("de-DE", FIRST_RUN_EN))
        for culture, output in cases:
            with self.subTest(culture=culture):
                self.assertEqual(self.sandbox(culture).run(), (0, output))

    def test_missing_or_failing_powershell_gives_english(self):
        for body in (None, "echo zh-CN >&2\nexit 3\n", "exit 0\n"):
            with self.subTest(body=body):
                box = self.sandbox(culture=None)
                if body:
                    write_script(os.path.join(box.bin, "powershell"), body)
                self.assertEqual(box.run(standins=False), (0, FIRST_RUN_EN))

    def test_powershell_gets_one_argument(self):
        log = self.box.recorder("powershell")
        self.box.run()
        self.assertEqual(kit.calls(log), [kit.call("Get-Culture")])


class NoTasks(SentrelTest):

    def test_file_without_valid_tasks(self):
        cases = (
            b"# only a comment | a | b | 10s\n",
            b"",
            b"\n\n   \n",
            b"three | fields | only\n",
            # An editor's byte-order mark does not make the header a task.
            b"\xef\xbb\xbf# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)\r\n",
            # Saved as UTF-16: every line holds NUL bytes.
            "\ufeffa | b.exe | /x | 1s\r\n".encode("utf-16-le"),
        )
        for content in cases:
            with self.subTest(content=content):
                self.box.write_tasks(content)
                rc, out = self.box.run()
                self.assertEqual(rc, 0)
                # The status line may draw once or more before the error.
                self.assertEqual(out.replace(STATUS_EN, b""), NO_TASKS_EN)

    def test_chinese(self):
        box = self.sandbox("zh-CN")
        box.write_tasks("# 注释\n")
        rc, out = box.run()
        self.assertEqual(rc, 0)
        self.assertEqual(out.replace(STATUS_ZH, b""), NO_TASKS_ZH)

    def test_unreadable_file(self):
        self.box.write_tasks(b"a | b | c | 1s\n")
        os.chmod(self.box.path("tasks.txt"), 0)
        if os.geteuid() == 0:
            # Root reads any file: Sentrel runs as nobody, who may not.
            rc, out = self.box.run(exe=self.box.open_to_others(), preexec_fn=become_nobody)
        else:
            rc, out = self.box.run()
        self.assertEqual(rc, 0)
        self.assertEqual(out.replace(STATUS_EN, b""), NO_TASKS_EN)


class Output(SentrelTest):

    def test_format_texts_in_names_are_printed_literally(self):
        self.box.write_tasks(b"%d%s%n | nosuchprocess | /nonexistent | 1h\n")
        s = self.start()
        out = s.wait_for_text(b"Monitoring: %d%s%n")
        self.assertEqual(kit.crashes(out, b"%d%s%n"), 1)

    def test_closed_pipe_does_not_kill(self):
        # The reader goes away at once; Sentrel must go on to its normal end.
        r, w = os.pipe()
        os.close(r)
        p = subprocess.run([harness.SENTREL], cwd=self.box.cwd, env=self.box.env(),
                           stdout=w, stdin=subprocess.DEVNULL, timeout=harness.DEADLINE)
        os.close(w)
        self.assertEqual(p.returncode, 0)
        self.assertTrue(os.path.exists(self.box.path("tasks.txt")))


class Terminal(SentrelTest):
    culture = "zh-CN"

    def test_cut_character_shows_as_replacement(self):
        # On a terminal each broken byte of a cut name shows as U+FFFD; the
        # whole characters reach it intact.
        self.box.write_tasks("%s | | /x | 1h\n" % kit.LONG_NAME_ZH)
        master, slave = pty.openpty()
        p = subprocess.Popen([harness.SENTREL], cwd=self.box.cwd, env=self.box.env(),
                             stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                             start_new_session=True)
        os.close(slave)
        self.addCleanup(os.close, master)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        want = kit.CUT_SHOWN_ZH
        out = bytearray()

        def shown():
            while select.select([master], [], [], 0)[0]:
                out.extend(os.read(master, 65536))
            return want in out

        kit.wait_until(shown, lambda: "the cut name; the terminal shows %r" % bytes(out), p)
        # The terminal ends lines with CR LF.
        self.assertIn(kit.START_ZH.replace(b"\n", b"\r\n"), out)


if __name__ == "__main__":
    kit.main()
