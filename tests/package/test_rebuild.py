"""The release packages built again, from a clone of this tree in another
folder and at a later time, are the same bytes: anyone can check a release by
building its commit with scripts/package and comparing SHA256SUMS.

The first build is the one in SENTREL_DIST (dist/ by default), as
scripts/package made it here; this test makes the second. The clone is of the
commit checked out, with this tree's uncommitted changes and new files
copied over, so that both builds are of the same source. The second build
compiles every file anew, without the compiler cache the first may have
taken objects from: otherwise it would only show that the cache gives back
what it was given. When the two differ, the test names the first package that differs and, when diffoscope
is installed, shows how.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TESTS)

import kit  # noqa: E402
from kit import ROOT  # noqa: E402

DIST = os.environ.get("SENTREL_DIST", os.path.join(ROOT, "dist"))


def git(*args, **kw):
    return subprocess.run(["git", "-C", ROOT, *args], check=True, capture_output=True, **kw).stdout


def sums(folder):
    """The packages SHA256SUMS in `folder` lists, with their sums, in its
    order."""
    with open(os.path.join(folder, "SHA256SUMS")) as f:
        return [tuple(reversed(line.rstrip("\n").split("  ", 1))) for line in f]


def clone(into):
    """A clone of this tree's source in `into`: its commit, and what it has
    that the commit has not."""
    subprocess.run(["git", "clone", "-q", ROOT, into], check=True)
    subprocess.run(["git", "-C", into, "checkout", "-q", "--detach",
                    git("rev-parse", "HEAD", text=True).strip()], check=True)
    changes = git("diff", "--binary", "HEAD")
    if changes:
        subprocess.run(["git", "-C", into, "apply", "--binary", "-"], input=changes, check=True)
    for name in git("ls-files", "-z", "--others", "--exclude-standard").split(b"\0"):
        if name:
            target = os.path.join(into.encode(), name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(ROOT.encode(), name), target, follow_symlinks=False)


def uncached_compiles(source):
    """The number of compiler commands of the package builds in `source`;
    fails when one goes through ccache."""
    count = 0
    for folder in ("build-pkg", "build-pkg-arm64", "build-pkg-win"):
        commands = subprocess.run(["ninja", "-C", os.path.join(source, folder), "-t",
                                   "commands"], check=True, capture_output=True,
                                  text=True).stdout.splitlines()
        compiles = [c for c in commands if " -c " in c]
        cached = [c for c in compiles if os.path.basename(c.split()[0]) == "ccache"]
        if cached:
            raise AssertionError("the second build in %s compiled through ccache: %s" %
                                 (folder, cached[0]))
        count += len(compiles)
    # No command at all would show nothing about the cache.
    if count == 0:
        raise AssertionError("no compiler command in the second build's folders")
    return count


class Rebuild(unittest.TestCase):

    def test_second_build_makes_the_same_packages(self):
        first = sums(DIST)
        self.assertEqual(len(first), 5, first)
        # Every file the second build writes is at least a second younger than
        # the first build's.
        made = os.stat(os.path.join(DIST, "SHA256SUMS")).st_mtime
        while time.time() < made + 1:
            time.sleep(0.1)

        tmp = tempfile.mkdtemp(prefix="sentrel-rebuild-")
        kept = []
        self.addCleanup(lambda: kept or shutil.rmtree(tmp))
        # Another name and length than this tree's, with a blank in it.
        source = os.path.join(tmp, "second clone")
        clone(source)
        # Built as another user might: with another locale, which sorts names
        # in its own way, another time zone, and a umask that leaves files
        # writable by their group.
        env = dict(os.environ, LC_ALL="zh_CN.UTF-8", TZ="CST-8", SENTREL_CCACHE="0",
                   CCACHE_DISABLE="1")
        # Nor ccache's compiler links, should a developer's PATH have them.
        env["PATH"] = os.pathsep.join(p for p in env.get("PATH", os.defpath).split(os.pathsep)
                                      if "ccache" not in p)
        start = time.monotonic()
        done = subprocess.run(["bash", os.path.join(source, "scripts", "package")], env=env,
                              umask=0o002, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        print("\nthe second build took %.0f s" % (time.monotonic() - start), file=sys.stderr)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        compiled = uncached_compiles(source)
        print("the second build compiled %d files, none through ccache" % compiled,
              file=sys.stderr)
        second_dist = os.path.join(source, "dist")
        if kit.read(os.path.join(second_dist, "SHA256SUMS")) == \
                kit.read(os.path.join(DIST, "SHA256SUMS")):
            return

        # Left for a closer look.
        kept.append(tmp)
        second = sums(second_dist)
        theirs = dict(second)
        differ = [n for n, s in first if theirs.get(n) != s]
        if not differ and sorted(first) == sorted(second):
            self.fail("SHA256SUMS has the same sums in another order: %r, then %r" %
                      ([n for n, _ in first], [n for n, _ in second]))
        if not differ or differ[0] not in theirs:
            self.fail("the second build made other packages, %r, than the first, %r (in %s)" %
                      ([n for n, _ in second], [n for n, _ in first], second_dist))
        name = differ[0]
        if shutil.which("diffoscope"):
            shown = subprocess.run(["diffoscope", "--text", "-", os.path.join(DIST, name),
                                    os.path.join(second_dist, name)],
                                   capture_output=True, text=True, timeout=900)
            print(shown.stdout[-20000:] + shown.stderr[-2000:], file=sys.stderr)
        self.fail("%s differs from the one built again in %s%s" %
                  (name, second_dist, "" if shutil.which("diffoscope") else
                   " (install diffoscope to see how)"))


if __name__ == "__main__":
    kit.main(verbosity=2)
