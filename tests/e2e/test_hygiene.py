"""Resource hygiene over a long run: thousands of back-to-back supervision
passes, each probing through the real tasklist stand-in and restarting through
the real cmd stand-in, leave Sentrel's open descriptors, threads and child
processes where they were.

SENTREL_HYGIENE_PASSES sets the number of passes (10,000 by default)."""

import os
import time

from harness import SentrelTest, process_stats
import kit

PASSES = int(os.environ.get("SENTREL_HYGIENE_PASSES", "10000"))
WORKERS = 2  # one per core; each pass runs two short-lived processes


def resources(pid):
    """(open descriptors, threads, child processes, zombies included)."""
    fds = len(os.listdir("/proc/%d/fd" % pid))
    threads = len(os.listdir("/proc/%d/task" % pid))
    children = sum(1 for _, fields in process_stats() if int(fields[1]) == pid)
    return fds, threads, children


def sample(pid, count=20):
    """The least of each count over a few samples: passes run back to back,
    so any one sample may catch a probe or a restart in flight."""
    samples = []
    for _ in range(count):
        samples.append(resources(pid))
        time.sleep(0.01)
    return tuple(min(s[i] for s in samples) for i in range(3)), \
        tuple(max(s[i] for s in samples) for i in range(3))


class LongRun(SentrelTest):

    def test_passes_leave_no_residue(self):
        self.box.write_tasks("".join("leak-%d | leak-%d.exe | /nonexistent/leak-%d | -1ns\n" % (i, i, i)
                                     for i in range(WORKERS)))
        s = self.start()
        pid = s.proc.pid

        def passes():
            return kit.crashes(s.output())

        def wait_for_passes(n):
            kit.wait_until(lambda: passes() >= n, lambda: "%d passes (only %d)" % (n, passes()),
                           s, timeout=30 * kit.DEADLINE)

        started = time.monotonic()
        wait_for_passes(min(500, PASSES // 4))
        early_min, early_max = sample(pid)
        wait_for_passes(PASSES)
        late_min, late_max = sample(pid)
        elapsed = time.monotonic() - started

        # What one pass in flight per worker may hold: the probe's pipes and
        # null device, a reaper thread, the tasklist and cmd children.
        for i, what in enumerate(("descriptors", "threads", "children")):
            with self.subTest(what):
                self.assertLessEqual(late_min[i], early_max[i],
                                     "%s grew: %s after ~500 passes, %s after %d (%.0f s)" %
                                     (what, early_max[i], late_min[i], passes(), elapsed))
        # Every restart through the shell succeeded (a pass may be midway).
        out = s.output()
        self.assertGreaterEqual(kit.restarts(out), kit.crashes(out) - WORKERS)


if __name__ == "__main__":
    kit.main()
