"""Who may write the task file. Whoever can change tasks.txt chooses what
Sentrel starts, with Sentrel's rights: a file that another user owns, that
every user may write, or that every user may replace through its folder is
never run. Files of other users need root to make and to run Sentrel as
another user; those tests say they were skipped without it."""

import os
import stat
import unittest

import harness
import kit
from harness import SentrelTest, become_nobody
from kit import calls, wait_until

# What each refusal says, in each language.
REFUSALS = {
    "owner": {
        "en-US": "tasks.txt belongs to another user, who could change it, so its tasks are not"
                 " run. Give it to the user that runs Sentrel, or to root, with chown (for"
                 " example: sudo chown root tasks.txt).",
        "zh-CN": "tasks.txt 的所有者是其他用户，该用户可以随意修改它，为安全起见，其中的任务不会运行。"
                 "请用 chown 将其所有者改为运行本程序的用户或 root（例如：sudo chown root tasks.txt）。",
    },
    "file": {
        "en-US": "Other users can change tasks.txt, so its tasks are not run. Run chmod o-w"
                 " tasks.txt to let only its owner write it.",
        "zh-CN": "其他用户可以修改 tasks.txt，为安全起见，其中的任务不会运行。"
                 "请执行 chmod o-w tasks.txt，只允许文件所有者写入。",
    },
    "folder": {
        "en-US": "Other users can write to this folder and replace tasks.txt, so its tasks are"
                 " not run. Keep tasks.txt in a folder only its owner can write (chmod o-w on"
                 " the folder), and run Sentrel there.",
        "zh-CN": "其他用户可以写入当前目录并替换 tasks.txt，为安全起见，其中的任务不会运行。"
                 "请将 tasks.txt 放到只有所有者才能写入的目录中（对该目录执行 chmod o-w），"
                 "并在该目录中运行本程序。",
    },
}
BANNERS = {"en-US": kit.BANNER_EN, "zh-CN": kit.BANNER_ZH}

# Two users besides root, of this run alone.
OTHER = 2000000 + os.getpid() * 2
THIRD = OTHER + 1
PROGRAM = "/nonexistent/trusted"
TASKS = "Trusted | trusted-%d.exe | %s | 1h\n" % (os.getpid(), PROGRAM)


def as_user(uid):
    return lambda: become_nobody(uid)


class TrustTest(SentrelTest):

    def finish(self, box, **kw):
        """Runs Sentrel to its end: (exit status, output). One that does not
        end is killed at cleanup."""
        s = self.start(box, **kw)
        rc = s.wait()
        return rc, s.output()

    def runs(self, box, path=PROGRAM, **kw):
        """Sentrel supervises the file's task: its program is missing, so it
        is started (the cmd on PATH records the start and starts nothing)."""
        cmd = box.recorder("cmd")
        s = self.start(box, **kw)
        wait_until(lambda: calls(cmd), "the start of the task's program", s)
        self.assertEqual(calls(cmd), [kit.start_call(path)])
        self.assertIsNone(s.proc.poll())

    def refused(self, prepare, why, **kw):
        """In each language, in a sandbox `prepare` sets up: the refusal,
        once, after the banner and the separator; no probe and no start; the
        end that a file without tasks has."""
        for culture in ("en-US", "zh-CN"):
            with self.subTest(culture=culture):
                box = self.sandbox(culture)
                box.write_tasks(TASKS)
                exe = prepare(box)
                probes = box.recorder("tasklist", echo=True)
                cmd = box.recorder("cmd")
                rc, out = self.finish(box, exe=exe, **kw)
                want = (BANNERS[culture] + kit.SEPARATOR + b"[Error] " +
                        REFUSALS[why][culture].encode() + b"\n")
                self.assertEqual((rc, out), (0, want))
                self.assertEqual((calls(probes), calls(cmd)), ([], []))


def chmod_file(mode):
    def prepare(box):
        os.chmod(box.path("tasks.txt"), mode)
    return prepare


def chmod_folder(mode):
    def prepare(box):
        os.chmod(box.cwd, mode)
    return prepare


def link_to_file(mode):
    # The link itself is 0777: the file it leads to, which is read, counts.
    def prepare(box):
        target = box.file("elsewhere.txt")
        os.rename(box.path("tasks.txt"), target)
        os.chmod(target, mode)
        os.symlink(target, box.path("tasks.txt"))
    return prepare


def chown_file(uid):
    def prepare(box):
        os.chown(box.path("tasks.txt"), uid, harness.NOBODY)
    return prepare


class Modes(TrustTest):
    # Files of the user the tests run as (root's when they run as root).

    def test_modes_of_the_file_and_its_folder(self):
        cases = (
            ("file 0644", chmod_file(0o644), None),
            ("file 0664", chmod_file(0o664), None),
            ("file 0666", chmod_file(0o666), "file"),
            ("link to a file of 0666", link_to_file(0o666), "file"),
            ("link to a file of 0644", link_to_file(0o644), None),
            ("folder 0777", chmod_folder(0o777), "folder"),
            ("folder 1777", chmod_folder(0o1777), None),
        )
        for label, prepare, why in cases:
            with self.subTest(label):
                if why is None:
                    box = self.sandbox()
                    box.write_tasks(TASKS)
                    prepare(box)
                    self.runs(box)
                else:
                    self.refused(prepare, why)

    def test_template_written_under_umask_000_is_run_next(self):
        # A umask of 000 would have made it 0666, which the next run refuses.
        no_umask = lambda: os.umask(0)
        self.assertEqual(self.finish(self.box, preexec_fn=no_umask), (0, kit.FIRST_RUN_EN))
        mode = stat.S_IMODE(os.stat(self.box.path("tasks.txt")).st_mode)
        self.assertEqual(oct(mode), oct(0o644))
        self.runs(self.box, path="C:\\Orbrook\\Quorrel.exe", preexec_fn=no_umask)


@unittest.skipUnless(os.geteuid() == 0, "needs root to own files as other users")
class Owners(TrustTest):

    def test_as_root_a_file_of_another_user_is_refused(self):
        self.refused(chown_file(OTHER), "owner")

    def test_as_another_user_own_and_root_files_run(self):
        for label, owner in (("own file", OTHER), ("root's file", 0)):
            with self.subTest(label):
                box = self.sandbox()
                exe = box.open_to_others()
                box.write_tasks(TASKS)
                os.chown(box.path("tasks.txt"), owner, harness.NOBODY)
                self.runs(box, exe=exe, preexec_fn=as_user(OTHER))

    def test_as_another_user_a_file_of_a_third_is_refused(self):
        def prepare(box):
            chown_file(THIRD)(box)
            return box.open_to_others()

        self.refused(prepare, "owner", preexec_fn=as_user(OTHER))


if __name__ == "__main__":
    kit.main()
