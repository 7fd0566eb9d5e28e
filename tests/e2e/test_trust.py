"""Who may write the task file. Whoever can change tasks.txt chooses what
Sentrel starts, with Sentrel's rights: the file read, each link on the way to
it and every folder above each, up to "/", are judged by owner, mode, group
and access control list, as sshd judges authorized_keys. A refusal names the
path at fault and the command that mends it, starts nothing and ends with
status 0. Files of other users need root to make and to run Sentrel as
another user; those tests say they were skipped without it."""

import os
import stat
import subprocess
import unittest

import harness
import kit
from harness import SentrelTest, become_nobody
from kit import calls, wait_until

# What each refusal says, in each language: the path at fault, then the
# same in the command that mends it.
REFUSALS = {
    "owner": {
        "en-US": "%s belongs to another user, who could change which programs Sentrel starts,"
                 " so the tasks in tasks.txt are not run. To give it to root, run: sudo chown"
                 " root %s",
        "zh-CN": "%s 的所有者是其他用户，该用户可以改变本程序拉起的程序，为安全起见，tasks.txt"
                 " 中的任务不会运行。如需将其所有者改为 root，请执行：sudo chown root %s",
    },
    "link": {
        "en-US": "The link %s belongs to another user, who could make it lead to another file,"
                 " so the tasks in tasks.txt are not run. To give it to root, run: sudo chown -h"
                 " root %s",
        "zh-CN": "符号链接 %s 的所有者是其他用户，该用户可以让它指向别的文件，为安全起见，tasks.txt"
                 " 中的任务不会运行。如需将其所有者改为 root，请执行：sudo chown -h root %s",
    },
    "others": {
        "en-US": "Every user can change %s, so the tasks in tasks.txt are not run. To let only"
                 " its owner change it, run: chmod o-w %s",
        "zh-CN": "所有用户都可以修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
                 "如需只允许所有者修改，请执行：chmod o-w %s",
    },
    "group": {
        "en-US": "Other members of its group can change %s, so the tasks in tasks.txt are not"
                 " run. To let only its owner change it, run: chmod g-w %s",
        "zh-CN": "所属组中的其他成员可以修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
                 "如需只允许所有者修改，请执行：chmod g-w %s",
    },
    "acl": {
        "en-US": "An access control list lets other users change %s, so the tasks in tasks.txt"
                 " are not run. To remove the list, run: setfacl -b %s",
        "zh-CN": "访问控制列表允许其他用户修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
                 "如需清除该列表，请执行：setfacl -b %s",
    },
    "unchecked": {
        "en-US": "Could not check who can change %s (Permission denied), so the tasks in"
                 " tasks.txt are not run.",
        "zh-CN": "无法检查谁可以修改 %s（Permission denied），为安全起见，tasks.txt 中的任务不会运行。",
    },
}
BANNERS = {"en-US": kit.BANNER_EN, "zh-CN": kit.BANNER_ZH}

# Two users besides root, and a group, of this run alone.
OTHER = 2000000 + harness.own_number() * 2
THIRD = OTHER + 1
GROUP = OTHER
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
        once, after the banner and the separator, naming the path that
        `prepare` returns (with the copy of Sentrel to run, when it gives
        one); no probe and no start; the end that a file without tasks
        has."""
        for culture in ("en-US", "zh-CN"):
            with self.subTest(culture=culture):
                box = self.sandbox(culture)
                box.write_tasks(TASKS)
                exe, path = prepare(box)
                probes = box.recorder("tasklist", echo=True)
                cmd = box.recorder("cmd")
                rc, out = self.finish(box, exe=exe, **kw)
                text = REFUSALS[why][culture]
                text = text % ((path,) * text.count("%s"))
                want = BANNERS[culture] + kit.SEPARATOR + b"[Error] " + text.encode() + b"\n"
                self.assertEqual((rc, out.decode(errors="replace")), (0, want.decode()))
                self.assertEqual((calls(probes), calls(cmd)), ([], []))


# Each prepares a sandbox that Sentrel, run as root, must refuse; returns
# (None, the path at fault).

def chmod_file(mode):
    def prepare(box):
        os.chmod(box.path("tasks.txt"), mode)
        return None, box.path("tasks.txt")
    return prepare


def chmod_folder(mode):
    def prepare(box):
        os.chmod(box.cwd, mode)
        return None, box.cwd
    return prepare


def link_to_file(mode=0o644, folder_mode=None):
    """tasks.txt as a link to a file of `mode` in a folder of its own, of
    `folder_mode` when given. The link itself is 0777: the file it leads to,
    which is read, counts, and so does the folder that holds that file."""
    def prepare(box):
        folder = box.file("elsewhere")
        os.mkdir(folder, 0o755)
        target = os.path.join(folder, "tasks.txt")
        os.rename(box.path("tasks.txt"), target)
        os.chmod(target, mode)
        os.symlink(target, box.path("tasks.txt"))
        if folder_mode is not None:
            os.chmod(folder, folder_mode)
            return None, folder
        return None, target
    return prepare


def chown_file(uid, gid=harness.NOBODY):
    def prepare(box):
        os.chown(box.path("tasks.txt"), uid, gid)
        return None, box.path("tasks.txt")
    return prepare


def setfacl(*args):
    subprocess.run(["setfacl"] + list(args), check=True)


def acl_on_file(perms):
    def prepare(box):
        setfacl("-m", "u:%d:%s" % (OTHER, perms), box.path("tasks.txt"))
        return None, box.path("tasks.txt")
    return prepare


def acl_on_folder(box):
    setfacl("-m", "u:%d:rwx" % OTHER, box.cwd)
    return None, box.cwd


def parent_open_to_all(box):
    # The working directory is root's and 0755; its parent lets anyone
    # rename it away and put a folder of their own in its place.
    os.chmod(box.root, 0o777)
    return None, box.root


def folder_of_another(box):
    os.chown(box.cwd, OTHER, harness.NOBODY)
    return None, box.cwd


def group_of_others_on_file(box):
    # A group that no account holds as its own: it cannot be shown to hold
    # no one but the owner.
    os.chown(box.path("tasks.txt"), 0, GROUP)
    os.chmod(box.path("tasks.txt"), 0o664)
    return None, box.path("tasks.txt")


def group_of_others_on_folder(box):
    os.chown(box.cwd, 0, GROUP)
    os.chmod(box.cwd, 0o775)
    return None, box.cwd


def foreign_link_in_sticky_folder(box):
    # As in /tmp: anyone may make names in it, and a link that another user
    # made leads wherever they chose, here to a file of root's.
    os.chmod(box.cwd, 0o1777)
    target = box.file("roots.txt")
    os.rename(box.path("tasks.txt"), target)
    os.symlink(target, box.path("tasks.txt"))
    os.lchown(box.path("tasks.txt"), OTHER, harness.NOBODY)
    return None, box.path("tasks.txt")


class Modes(TrustTest):
    # Files of the user the tests run as (root's when they run as root).

    def test_modes_of_the_file_and_its_folder(self):
        cases = (
            ("file 0644", chmod_file(0o644), None),
            ("file 0664 of its owner's own group", chmod_file(0o664), None),
            ("file 0666", chmod_file(0o666), "others"),
            ("link to a file of 0666", link_to_file(0o666), "others"),
            ("link to a file of 0644", link_to_file(0o644), None),
            ("folder 0777", chmod_folder(0o777), "others"),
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
class Roads(TrustTest):
    """The ways another local user could choose what a Sentrel running as
    root starts: each is refused, naming where to look."""

    def test_each_road_is_refused_and_named(self):
        cases = (
            ("an ACL entry lets a user write the file", acl_on_file("rw"), "acl"),
            ("an ACL entry lets a user write the folder", acl_on_folder, "acl"),
            ("a link to a file in a folder anyone may write",
             link_to_file(0o644, folder_mode=0o777), "others"),
            ("a parent folder anyone may write", parent_open_to_all, "others"),
            ("a folder of another user", folder_of_another, "owner"),
            ("a file its group of others may write", group_of_others_on_file, "group"),
            ("a folder its group of others may write", group_of_others_on_folder, "group"),
            ("a link of another user in a sticky folder", foreign_link_in_sticky_folder, "link"),
            ("a file of another user", chown_file(OTHER), "owner"),
        )
        for label, prepare, why in cases:
            with self.subTest(label):
                self.refused(prepare, why)

    def test_entries_that_only_read_and_root_files_in_sticky_folders_run(self):
        def read_only_acl(box):
            acl_on_file("r")(box)
            setfacl("-m", "u:%d:rx" % OTHER, box.cwd)

        def root_file_in_sticky_folder(box):
            os.chmod(box.cwd, 0o1777)

        for label, prepare in (("ACL entries that only read", read_only_acl),
                               ("root's file in a sticky folder", root_file_in_sticky_folder)):
            with self.subTest(label):
                box = self.sandbox()
                box.write_tasks(TASKS)
                prepare(box)
                self.runs(box)

    def test_a_folder_that_cannot_be_climbed_is_never_a_fault_of_another_kind(self):
        # Run as another user in a folder it entered while it could: the
        # folder above can no longer be searched, so no one can tell who may
        # change the folders beyond it.
        def prepare(box):
            exe = box.open_to_others()
            inner = os.path.join(box.cwd, "inner")
            deeper = os.path.join(inner, "deeper")
            os.makedirs(deeper, 0o755)
            os.rename(box.path("tasks.txt"), os.path.join(deeper, "tasks.txt"))
            os.chmod(inner, 0o700)
            box.cwd = deeper
            return exe, inner

        self.refused(prepare, "unchecked", preexec_fn=as_user(OTHER))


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
            exe = box.open_to_others()
            return exe, chown_file(THIRD)(box)[1]

        self.refused(prepare, "owner", preexec_fn=as_user(OTHER))


if __name__ == "__main__":
    kit.main()
