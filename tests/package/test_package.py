"""The release packages as users get them: the tree `cmake --install` lays
out, the .tar.gz, the .deb and the Windows .zip. Each Linux tree is run
through its bin/sentrel from a fresh directory, with nothing but the system's
folders on PATH.

SENTREL_DIST names the folder of the packages (dist/ by default, as
scripts/package makes it), SENTREL_PKG_ARCH the Debian architecture of the
Linux packages to test (this machine's by default; arm64 ones run under qemu
through binfmt_misc), SENTREL_PKG_BUILD the Linux build folder they were made
from (build-pkg) and SENTREL_IDLE the program to supervise. The Wine test
needs WINEPREFIX to name a prefix that has been booted already. The packages'
entries carry SOURCE_DATE_EPOCH's time when it is set, as scripts/package
takes it, the time of the commit checked out otherwise.
"""

import calendar
import glob
import gzip
import io
import os
import re
import shlex
import signal
import struct
import subprocess
import sys
import shutil
import tarfile
import tempfile
import unittest
import zipfile

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(TESTS, "e2e"))

import kit  # noqa: E402
from harness import Sandbox, kill_all, pids_of  # noqa: E402
from kit import (FIRST_RUN_EN, FIRST_RUN_ZH, ROOT, TEMPLATE_EN, TEMPLATE_ZH, read,  # noqa: E402
                 wait_until)

DIST = os.environ.get("SENTREL_DIST", os.path.join(ROOT, "dist"))
BUILD = os.environ.get("SENTREL_PKG_BUILD", os.path.join(ROOT, "build-pkg"))
ARCH = os.environ.get("SENTREL_PKG_ARCH") or subprocess.run(
    ["dpkg", "--print-architecture"], check=True, capture_output=True, text=True).stdout.strip()
# The tarball's name has the processor's name for the architecture.
MACHINE = {"amd64": "x86_64", "arm64": "aarch64"}[ARCH]
# e_machine of the ELF header of the architecture's programs.
ELF_MACHINE = {"amd64": 62, "arm64": 183}[ARCH]

with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
    VERSION = re.search(r"project\(sentrel VERSION (\d+\.\d+\.\d+)", f.read()).group(1)

# Files under the installation prefix, and what the .deb has instead of
# LICENSE and CHANGELOG.md, for Debian.
MANUAL = "share/man/man1/sentrel.1.gz"
MANUAL_ZH = "share/man/zh_CN/man1/sentrel.1.gz"
UPSTREAM = {"share/doc/sentrel/LICENSE", "share/doc/sentrel/CHANGELOG.md"}
READMES = {"share/doc/sentrel/README.md", "share/doc/sentrel/README.zh-CN.md"}
LAYOUT = {"bin/sentrel", "libexec/sentrel/sentrel", "libexec/sentrel/tasklist",
          "libexec/sentrel/cmd", "libexec/sentrel/powershell", MANUAL, MANUAL_ZH} | READMES | UPSTREAM
PROGRAMS = {p for p in LAYOUT if not p.startswith("share/")}
DEB_LAYOUT = {"usr/" + p for p in LAYOUT - UPSTREAM} | {
    "usr/share/doc/sentrel/copyright", "usr/share/doc/sentrel/changelog.gz",
    "usr/share/lintian/overrides/sentrel"}

# The sections of the manual page: its own, and those it takes from README.md.
MANUAL_SECTIONS = [("NAME", None), ("SYNOPSIS", None), ("DESCRIPTION", None),
                   ("THE TASK FILE", "The task file"), ("WHAT IT PRINTS", "What it prints"),
                   ("FILES", "Files"), ("START AT LOGON", "Start at logon"), ("SEE ALSO", None)]
# The same for the Chinese page, made from README.zh-CN.md.
MANUAL_SECTIONS_ZH = [("名称", None), ("概述", None), ("描述", None), ("任务文件", "任务文件"),
                      ("输出内容", "输出内容"), ("文件", "文件"), ("登录时启动", "登录时启动"),
                      ("参见", None)]


def words(text):
    """The words of a text, so that Markdown and a rendered page compare:
    markup, bullets, and the typographic quotes, dashes and ellipsis that
    pandoc and groff write otherwise, taken out or made plain."""
    text = re.sub(r"^#+ ", "", text, flags=re.M)
    for fancy, plain in (("\u2018", "'"), ("\u2019", "'"), ("\u201c", '"'), ("\u201d", '"'),
                         ("\u2010", "-"), ("\u2212", "-"), ("\u2022", " "), ("\u2026", "..."),
                         ("`", ""), ("**", "")):
        text = text.replace(fancy, plain)
    return re.sub(r"^ *[-*] ", " ", text, flags=re.M).split()


def gzip_header(path):
    """(flags, modification time, extra flags) of a gzip file's header."""
    with open(path, "rb") as f:
        magic, method, flags, mtime, extra = struct.unpack("<HBBIB", f.read(9))
    assert (magic, method) == (0x8B1F, 8), "not a gzip file: " + path
    return flags, mtime, extra


def release_time():
    """The time every entry of the packages carries: SOURCE_DATE_EPOCH, as
    scripts/package takes it, by default the time of the commit checked out."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], check=True,
                              capture_output=True, text=True).stdout)


def ar_members(data):
    """(name, time, owner, group, content) of each member of an ar archive,
    as a .deb is."""
    assert data[:8] == b"!<arch>\n", "not an ar archive"
    at, found = 8, []
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        found.append((header[:16].decode().strip().rstrip("/"), int(header[16:28]),
                      int(header[28:34]), int(header[34:40]), data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return found


def files(root):
    """Paths of the files under `root`, relative to it."""
    found = set()
    for folder, _, names in os.walk(root):
        found |= {os.path.relpath(os.path.join(folder, n), root) for n in names}
    return found


def the_one(pattern):
    paths = glob.glob(os.path.join(DIST, pattern))
    assert len(paths) == 1, "wanted one %s in %s, found %r" % (pattern, DIST, paths)
    return paths[0]


class LinuxTree:
    """What every Linux tree must do. A subclass sets `root` (the prefix) and
    `launcher` (its bin/sentrel) in setUpClass."""

    layout = LAYOUT

    def sandbox(self):
        # No doubles: the powershell the tree brings must answer.
        box = Sandbox(culture=None)
        self.addCleanup(box.cleanup)
        return box

    def test_layout(self):
        self.assertEqual(files(self.root), {p.removeprefix("usr/") for p in self.layout})
        for path in PROGRAMS:
            with self.subTest(path=path):
                self.assertTrue(os.access(os.path.join(self.root, path), os.X_OK))
                # Built for the package's architecture (the launcher is a script).
                if path.startswith("libexec/"):
                    head = read(os.path.join(self.root, path))[:20]
                    self.assertEqual((head[:4], struct.unpack_from("<H", head, 18)[0]),
                                     (b"\x7fELF", ELF_MACHINE))
        for path in (UPSTREAM | READMES) & self.layout:
            self.assertEqual(read(os.path.join(self.root, path)),
                             read(os.path.join(ROOT, os.path.basename(path))))

    def man(self, *args, width=80, lang="C.UTF-8", **env):
        """What man prints, as on a terminal of `width` columns that takes
        UTF-8, with groff's warnings on."""
        env = dict(os.environ, MANWIDTH=str(width), LANG=lang, MANPAGER="cat", PAGER="cat",
                   **env)
        env.pop("LC_ALL", None)
        env.pop("LANGUAGE", None)
        done = subprocess.run(["man", "--warnings", *args], capture_output=True, text=True,
                              env=env)
        self.assertEqual((done.returncode, done.stderr), (0, ""), args)
        return done.stdout

    def rendered_page(self, manual, readme, sections, heading):
        """The manual page `manual` of the tree as man shows it, once checked
        for what both pages keep to: gzip -9n, as Debian wants it (no file
        name and no time stamp in the header, so that every build gives the
        same bytes; best compression), rendered without a word from groff,
        its headings (lines matching `heading`) those of `sections`, and each
        section word for word what the README `readme` says."""
        page = os.path.join(self.root, manual)
        flags, mtime, extra = gzip_header(page)
        self.assertEqual((flags & 0x08, mtime, extra), (0, 0, 2))
        text = self.man("-l", page)
        headings = [l for l in text.splitlines() if re.match(heading, l)]
        self.assertEqual(headings, [h for h, _ in sections])
        self.says_what_the_readme_says(page, readme, sections)
        return text

    def test_manual_page(self):
        text = self.rendered_page(MANUAL, "README.md", MANUAL_SECTIONS, r"^[A-Z][A-Z ]+$")
        self.assertRegex(text, r"\nNAME\n +sentrel - process watchdog that restarts the "
                               r"programs it is given\n")
        # How Sentrel behaves now, not what earlier versions did wrong.
        self.assertNotRegex(text, r"(?i)earlier\s+versions")
        # `man sentrel` finds it where the tree's manual pages are.
        self.assertEqual(self.man("-M", os.path.join(self.root, "share", "man"), "sentrel"), text)

    def says_what_the_readme_says(self, page, name, sections):
        """Each section the page takes from the README `name` says, word for
        word, what the README says. Lines too wide to break keep groff from
        hyphenating words at their ends."""
        rendered = " ".join(words(self.man("-l", page, width=5000)))
        for heading, title in sections:
            if title:
                with self.subTest(readme=name, section=title):
                    readme = words(kit.readme_section(title, readme=name))
                    # The README's words up to where the page leaves them.
                    same = next((n for n in range(len(readme), 0, -1)
                                 if " ".join(readme[:n]) in rendered), 0)
                    self.assertEqual(same, len(readme), "the page differs from %s at: " % name +
                                     " ".join(readme[same:same + 12]))

    def test_chinese_manual_page(self):
        # groff, not told where Chinese text may break, could not break its
        # long lines, and would say so.
        text = self.rendered_page(MANUAL_ZH, "README.zh-CN.md", MANUAL_SECTIONS_ZH,
                                  r"^[^\x00-\x7f]+$")
        self.assertRegex(text, r"\n名称\n +sentrel - 进程守护程序，重新启动交给它看守的程序\n")
        # Its text, all but the code blocks, fits the 80 columns.
        self.assertLessEqual(max(sum(map(kit.cells, l)) for l in text.splitlines()
                                 if not l.startswith(" " * 14)), 80)
        # man shows it in a Chinese locale, and when asked for Chinese in any
        # other; the English page otherwise.
        pages = os.path.join(self.root, "share", "man")
        self.assertEqual(self.man("sentrel", lang="zh_CN.UTF-8", MANPATH=pages), text)
        self.assertEqual(self.man("-L", "zh_CN", "sentrel", MANPATH=pages), text)
        self.assertEqual(self.man("sentrel", MANPATH=pages), self.man("-l", os.path.join(
            self.root, MANUAL)))

    def test_first_run_writes_template(self):
        # Chinese output shows that the tree's own powershell stand-in ran.
        for lang, output, template in (("C.UTF-8", FIRST_RUN_EN, TEMPLATE_EN),
                                       ("zh_CN.UTF-8", FIRST_RUN_ZH, TEMPLATE_ZH)):
            with self.subTest(LANG=lang):
                box = self.sandbox()
                rc, out = box.run(exe=self.launcher, standins=False, env={"LANG": lang})
                self.assertEqual(rc, 0)
                self.assertEqual(out, output)
                self.assertEqual(read(box.path("tasks.txt")), template)

    def test_runs_through_a_link_found_on_path(self):
        box = self.sandbox()
        os.symlink(self.launcher, os.path.join(box.bin, "sentrel"))
        rc, out = box.run(exe="sentrel", standins=False)
        self.assertEqual((rc, out), (0, FIRST_RUN_EN))

    def test_supervises_and_restarts_a_killed_program(self):
        box = self.sandbox()
        exe = box.program("idle-packaged")
        self.addCleanup(kill_all, exe)
        box.write_tasks(b"Watched | idle-packaged | %s | 500ms\n" % exe.encode())
        s = box.start(exe=self.launcher, standins=False)
        self.addCleanup(s.stop)
        # One copy, while the status line is drawn ten more times (the tree's
        # own tasklist runs, so the passes are not counted).
        kit.stays(lambda: len(pids_of(exe)), 1, lambda: s.output().count(b"\r[Live]"), more=10,
                  what="copies", proc=s)
        first = pids_of(exe)

        # The tree's folder comes first on PATH for Sentrel and what it starts.
        with open("/proc/%d/environ" % first[0], "rb") as f:
            env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        folder = os.path.realpath(os.path.join(self.root, "libexec", "sentrel"))
        self.assertEqual(env[b"PATH"].decode(), folder + ":" + box.env(False)["PATH"])

        os.kill(first[0], signal.SIGKILL)
        wait_until(lambda: [p for p in pids_of(exe) if p != first[0]], "the program back", s)
        s.wait_for(lambda out: kit.restarts(out) >= 2)
        s.wait_for_text(b"\r[Live] Restarts: 2 | Monitoring: Watched")


class Install(LinuxTree, unittest.TestCase):
    """`cmake --install` with DESTDIR, to a prefix with a blank in its name."""

    @classmethod
    def setUpClass(cls):
        tmp = tempfile.mkdtemp(prefix="sentrel-install-")
        cls.addClassCleanup(shutil.rmtree, tmp)
        dest, prefix = os.path.join(tmp, "dest dir"), "/opt/sentrel tools"
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       env=dict(os.environ, DESTDIR=dest), stdout=subprocess.DEVNULL)
        cls.root = dest + prefix
        cls.launcher = os.path.join(cls.root, "bin", "sentrel")


class Tarball(LinuxTree, unittest.TestCase):
    """The .tar.gz, unpacked by tar."""

    @classmethod
    def setUpClass(cls):
        cls.tarball = the_one("sentrel-%s-linux-%s.tar.gz" % (VERSION, MACHINE))
        tmp = tempfile.mkdtemp(prefix="sentrel-tarball-")
        cls.addClassCleanup(shutil.rmtree, tmp)
        cls.unpacked = os.path.join(tmp, "un packed")
        os.mkdir(cls.unpacked)
        subprocess.run(["tar", "-xzf", cls.tarball, "-C", cls.unpacked], check=True)
        cls.root = os.path.join(cls.unpacked, os.path.basename(cls.tarball)[:-len(".tar.gz")])
        cls.launcher = os.path.join(cls.root, "bin", "sentrel")

    def test_one_folder_named_after_the_package(self):
        self.assertEqual(os.listdir(self.unpacked), [os.path.basename(self.root)])


class Deb(LinuxTree, unittest.TestCase):
    """The .deb, unpacked by dpkg-deb -x, and its control data."""

    layout = DEB_LAYOUT

    @classmethod
    def setUpClass(cls):
        cls.deb = the_one("sentrel_%s_%s.deb" % (VERSION, ARCH))
        cls.arch = ARCH
        tmp = tempfile.mkdtemp(prefix="sentrel-deb-")
        cls.addClassCleanup(shutil.rmtree, tmp)
        cls.unpacked = os.path.join(tmp, "un packed")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.unpacked], check=True)
        cls.root = os.path.join(cls.unpacked, "usr")
        cls.launcher = os.path.join(cls.root, "bin", "sentrel")

    def dpkg_deb(self, *args):
        return subprocess.run(["dpkg-deb", *args, self.deb], check=True, capture_output=True,
                              text=True).stdout

    def test_control_fields(self):
        info = self.dpkg_deb("--info")
        print("\n" + info, file=sys.stderr)
        fields = dict(re.findall(r"^ ([A-Z][\w-]*): (.*)$", info, re.M))
        for name, value in (("Package", "sentrel"), ("Version", VERSION),
                            ("Architecture", self.arch), ("Section", "admin"),
                            ("Priority", "optional")):
            with self.subTest(field=name):
                self.assertEqual(fields.get(name), value)
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>]+@[^@<>]+\.[a-z]+>$")
        self.assertIn("watchdog", fields["Description"])
        # Computed from the libraries the programs link: every one of them is
        # static, so the package needs none (the launcher needs only sh and
        # coreutils, which every system has).
        self.assertNotIn("Depends", fields)

    def test_contents(self):
        listing = self.dpkg_deb("--contents")
        entries = {}
        for line in listing.splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            entries[path.removeprefix("./")] = mode
        regular = {p: m for p, m in entries.items() if not m.startswith("d")}
        self.assertEqual(set(regular), DEB_LAYOUT)
        for path, mode in regular.items():
            with self.subTest(path=path):
                wanted = "-rwxr-xr-x" if path.removeprefix("usr/") in PROGRAMS else "-rw-r--r--"
                self.assertEqual(mode, wanted)

    def test_layout(self):
        self.assertEqual(files(self.unpacked), DEB_LAYOUT)
        super().test_layout()
        # The licence is in the copyright file instead.
        license = read(os.path.join(ROOT, "LICENSE")).decode()
        license = license[license.index("Permission is hereby granted"):]
        copyright = read(os.path.join(self.root, "share/doc/sentrel/copyright")).decode()
        copyright = copyright.replace("\n .\n", "\n")  # a blank line, in its format
        self.assertIn(" ".join(license.split()), " ".join(copyright.split()))

    def test_changelog_is_the_history_in_debian_form(self):
        path = os.path.join(self.root, "share/doc/sentrel/changelog.gz")
        flags, mtime, extra = gzip_header(path)
        self.assertEqual((flags & 0x08, mtime, extra), (0, 0, 2))
        tmp = tempfile.mkdtemp(prefix="sentrel-changelog-")
        self.addCleanup(shutil.rmtree, tmp)
        plain = os.path.join(tmp, "changelog")
        with open(plain, "wb") as f:
            f.write(gzip.decompress(read(path)))
        # The newest entry is this package's version; Debian's own parser
        # reads every entry.
        parsed = subprocess.run(["dpkg-parsechangelog", "-l", plain, "--all", "--format",
                                 "rfc822"], capture_output=True, text=True)
        self.assertEqual((parsed.returncode, parsed.stderr), (0, ""))
        versions = re.findall(r"^Version: (.*)$", parsed.stdout, re.M)
        self.assertEqual(versions[0], VERSION)
        # Every change CHANGELOG.md lists, word for word, and every version
        # it dates.
        history = read(os.path.join(ROOT, "CHANGELOG.md")).decode()
        self.assertEqual(versions, re.findall(r"^## \[(\d[^\]]*)\] - \d{4}-\d\d-\d\d$",
                                              history, re.M))
        debian = " ".join(read(plain).decode().split())
        changes = re.findall(r"^- (.*)$", history, re.M)
        self.assertGreater(len(changes), 1)
        for change in changes:
            with self.subTest(change=change[:40]):
                self.assertIn(": " + " ".join(change.split()), debian)

    def test_starts_in_tmux_as_the_readme_says(self):
        # The cron line of README's "Start at logon", run as cron runs it:
        # through sh, in the user's HOME and with cron's PATH, on which the
        # package puts sentrel (here its unpacked usr/bin). tmux gets a
        # server of its own.
        [line] = [c for c in kit.readme_commands("Start at logon", "Linux")
                  if c.startswith("@reboot ")]
        box = self.sandbox()
        folder = os.path.join(box.root, "sentrel")
        os.mkdir(folder)
        exe = box.program("idle-tmux")
        self.addCleanup(kill_all, exe)
        with open(os.path.join(folder, "tasks.txt"), "wb") as f:
            f.write(b"Watched | idle-tmux | %s | 500ms\n" % exe.encode())
        tmux = ["tmux", "-S", os.path.join(box.root, "tmux.socket")]
        command = line.removeprefix("@reboot ").replace("tmux ", shlex.join(tmux) + " ", 1)
        env = {"HOME": box.root, "PATH": os.path.join(self.root, "bin") + ":/usr/bin:/bin",
               "LANG": "C.UTF-8", "SHELL": "/bin/sh"}
        subprocess.run(["sh", "-c", command], cwd=box.root, env=env, check=True,
                       timeout=kit.DEADLINE)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], stderr=subprocess.DEVNULL)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p", "-t", "sentrel"],
                                  capture_output=True, text=True).stdout

        # What `tmux attach -t sentrel` would show: the restart and the status
        # line, drawn in place.
        wait_until(lambda: "[Live] Restarts: 1 | Monitoring: Watched" in screen(),
                   "the restart on tmux's screen")
        self.assertIn("Crash detected: Watched", screen())
        started = pids_of(exe)
        self.assertEqual(len(started), 1)
        sentrel = os.path.realpath(os.path.join(self.root, "libexec", "sentrel", "sentrel"))
        self.assertEqual(len(pids_of(sentrel)), 1)
        # Ended as the README says, the program it started keeps running.
        subprocess.run(tmux + ["kill-session", "-t", "sentrel"], check=True)
        wait_until(lambda: not pids_of(sentrel), "Sentrel to end")
        self.assertEqual(pids_of(exe), started)

    def test_lintian_has_nothing_to_say(self):
        def lintian(*options):
            done = subprocess.run(["lintian", *options, self.deb], capture_output=True, text=True)
            print("\nlintian %s:\n%s" % (" ".join(options), done.stdout), file=sys.stderr)
            return done

        # Not an error, not a warning, nor any of the tags lintian shows only
        # when asked: information, pedantic and experimental ones.
        done = lintian("--fail-on", "error,warning", "-I", "-E", "--pedantic")
        self.assertEqual([l for l in done.stdout.splitlines() if re.match(r"^[EWIPX]: ", l)], [])
        self.assertEqual(done.returncode, 0, done.stderr)
        # The overrides hide only what they were written for.
        overridden = re.findall(r"^O: sentrel: (\S+ \S+)$", lintian("--show-overrides").stdout,
                                re.M)
        self.assertEqual(sorted(overridden), [
            "statically-linked-binary [usr/libexec/sentrel/%s]" % p
            for p in ("cmd", "powershell", "sentrel", "tasklist")])


class Sums(unittest.TestCase):
    """SHA256SUMS beside the packages."""

    def test_covers_every_package(self):
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            listed = sorted(line.split(None, 1)[1].strip() for line in f)
        self.assertEqual(listed, sorted([
            "sentrel_%s_amd64.deb" % VERSION, "sentrel_%s_arm64.deb" % VERSION,
            "sentrel-%s-linux-x86_64.tar.gz" % VERSION,
            "sentrel-%s-linux-aarch64.tar.gz" % VERSION, "sentrel-%s-win64.zip" % VERSION]))
        self.assertEqual(sorted(os.listdir(DIST)), sorted(listed + ["SHA256SUMS"]))
        done = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=DIST,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


class Entries(unittest.TestCase):
    """Every entry of every package is dated at the release's time and owned
    by root (0/0), and no gzip header has a time of its own: nothing in a
    package tells when or by whom it was built, so that a build of the same
    commit anywhere makes the same bytes."""

    @classmethod
    def setUpClass(cls):
        cls.time = release_time()

    def check_gzip(self, data, where):
        self.assertEqual(struct.unpack_from("<I", data, 4)[0], 0, where + ": gzip header time")

    def check_tar(self, data, where):
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            members = tar.getmembers()
        self.assertGreater(len(members), 1, where)
        for m in members:
            self.assertEqual((m.mtime, m.uid, m.gid, m.uname, m.gname),
                             (self.time, 0, 0, "root", "root"), "%s: %s" % (where, m.name))

    def test_tarballs(self):
        for path in glob.glob(os.path.join(DIST, "*.tar.gz")):
            with self.subTest(package=os.path.basename(path)):
                data = read(path)
                self.check_gzip(data, path)
                self.check_tar(data, path)

    def test_debs(self):
        for path in glob.glob(os.path.join(DIST, "*.deb")):
            with self.subTest(package=os.path.basename(path)):
                members = ar_members(read(path))
                self.assertEqual([m[0] for m in members],
                                 ["debian-binary", "control.tar.gz", "data.tar.gz"])
                for name, mtime, uid, gid, data in members:
                    where = "%s: %s" % (path, name)
                    self.assertEqual((mtime, uid, gid), (self.time, 0, 0), where)
                    if name.endswith(".tar.gz"):
                        self.check_gzip(data, where)
                        self.check_tar(data, where)

    def test_zip(self):
        path = the_one("sentrel-%s-win64.zip" % VERSION)
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                with self.subTest(entry=info.filename):
                    # Local time, in steps of two seconds: zip rounds up. No
                    # extra fields, which would hold the owner and exact times.
                    at = calendar.timegm(info.date_time)
                    self.assertIn(at - self.time, (0, 1),
                                  "dated %d, the release %d" % (at, self.time))
                    self.assertEqual(info.extra, b"")


def version_resource(data, block="040904B0"):
    """The file and product versions and the strings of one language's block
    (U.S. English by default) of a PE file's version resource
    (VS_VERSIONINFO)."""
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    assert fixed >= 0, "no version resource"
    start = data.find(block.encode("utf-16-le") + b"\0\0", fixed)
    assert start >= 0, "no block " + block
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, fixed + 8)
    def words(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    found = {"file": words(file_ms, file_ls), "product": words(product_ms, product_ls)}
    # Each String: wLength, wValueLength (in UTF-16 units), wType = 1, the key
    # and the value, both ending in a zero unit, each starting on 4 bytes.
    for key in ("CompanyName", "FileDescription", "FileVersion", "ProductName",
                "ProductVersion"):
        at = data.find(key.encode("utf-16-le") + b"\0\0", start)
        assert at >= 0, "no " + key
        _, units, kind = struct.unpack_from("<3H", data, at - 6)
        assert kind == 1, key
        start = (at + 2 * len(key) + 2 + 3) & ~3
        found[key] = data[start:start + 2 * units].decode("utf-16-le").rstrip("\0")
    return found


class Zip(unittest.TestCase):
    """The Windows .zip."""

    @classmethod
    def setUpClass(cls):
        cls.zip = the_one("sentrel-%s-win64.zip" % VERSION)
        with zipfile.ZipFile(cls.zip) as z:
            cls.names = z.namelist()
            cls.folder = os.path.commonpath(cls.names) if len(cls.names) > 1 else ""
            cls.content = {os.path.relpath(n, cls.folder or "."): z.read(n) for n in cls.names}

    def test_holds_the_exe_and_its_documents(self):
        # At the top, or in one folder.
        self.assertNotIn("/", self.folder)
        self.assertEqual(set(self.content), {"sentrel.exe", "README.md", "README.zh-CN.md",
                                             "CHANGELOG.md", "LICENSE"})
        self.assertEqual(len(self.names), 5, self.names)
        for name in ("README.md", "README.zh-CN.md", "CHANGELOG.md", "LICENSE"):
            self.assertEqual(self.content[name], read(os.path.join(ROOT, name)))
        self.assertEqual(self.content["sentrel.exe"][:2], b"MZ")

    def test_exe_carries_the_version(self):
        numeric = VERSION + ".0"
        self.assertEqual(version_resource(self.content["sentrel.exe"]), {
            "file": numeric, "product": numeric, "ProductName": "Sentrel",
            "ProductVersion": VERSION, "FileVersion": VERSION,
            "FileDescription": "Sentrel process watchdog",
            "CompanyName": "The Sentrel developers"})
        # Explorer on a Chinese system shows the Simplified Chinese block,
        # which the Translation value lists beside the English one.
        self.assertEqual(version_resource(self.content["sentrel.exe"], "080404B0"), {
            "file": numeric, "product": numeric, "ProductName": "Sentrel",
            "ProductVersion": VERSION, "FileVersion": VERSION,
            "FileDescription": "Sentrel 进程守护程序", "CompanyName": "Sentrel 开发者"})
        translation = "Translation".encode("utf-16-le") + b"\0\0"
        at = self.content["sentrel.exe"].find(translation)
        self.assertGreaterEqual(at, 0, "no Translation value")
        at = (at + len(translation) + 3) & ~3
        self.assertEqual(struct.unpack_from("<4H", self.content["sentrel.exe"], at),
                         (0x409, 1200, 0x804, 1200))

    def test_exe_has_no_link_time(self):
        # The PE header's TimeDateStamp is 0, so that linking the same source
        # again makes the same bytes.
        exe = self.content["sentrel.exe"]
        pe = struct.unpack_from("<I", exe, 0x3C)[0]
        self.assertEqual(exe[pe:pe + 4], b"PE\0\0")
        self.assertEqual(struct.unpack_from("<I", exe, pe + 8)[0], 0)

    def test_first_run_under_wine(self):
        if not os.environ.get("WINEPREFIX"):
            self.skipTest("no Wine prefix (WINEPREFIX) given")
        tmp = tempfile.mkdtemp(prefix="sentrel-zip-")
        self.addCleanup(shutil.rmtree, tmp)
        unpacked, work = os.path.join(tmp, "un zipped"), os.path.join(tmp, "work")
        os.mkdir(work)
        with zipfile.ZipFile(self.zip) as z:
            z.extractall(unpacked)
        exe = os.path.join(unpacked, self.folder, "sentrel.exe")
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        env.update(PATH="/usr/bin:/bin", LANG="C.UTF-8", WINEDEBUG="-all")
        self.addCleanup(subprocess.run, ["wineserver", "-w"], stderr=subprocess.DEVNULL)
        done = subprocess.run(["wine", exe], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=2 * kit.DEADLINE)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertEqual(done.stdout, FIRST_RUN_EN)
        self.assertEqual(read(os.path.join(work, "tasks.txt")), TEMPLATE_EN)


if __name__ == "__main__":
    kit.main(verbosity=2)
