"""Supervision under pressure: an output that stops taking text, too few
descriptors or threads, a process list without end, task files that are not
files. Programs are kept alive first; reports come second."""

import fcntl
import os
import re
import resource
import signal
import stat
import time
import unittest

import harness
from harness import SentrelTest, kill_all, pids_of, status_field, write_script

CRASH = rb"\n\[\d\d:\d\d:\d\d\] Crash detected: %s\n"
RESTART = rb"\[\d\d:\d\d:\d\d\] Process restarted successfully\.\n"
F_SETPIPE_SZ = 1031


def wait_until(predicate, what, proc=None):
    """Waits (generously) for predicate(); fails if `proc` dies first."""
    end = time.monotonic() + harness.DEADLINE
    while not predicate():
        if proc is not None and proc.poll() is not None:
            raise AssertionError("sentrel ended (%s) while waiting for %s" % (proc.returncode, what))
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def echo_tasklist(box):
    """A tasklist that logs the filter it was given and prints it back, so
    every probe finds its process. Returns the log's path."""
    log = os.path.join(box.root, "probes.log")
    write_script(os.path.join(box.bin, "tasklist"),
                 'printf "%%s\\n" "$5" >> %s\nprintf "%%s\\n" "$5"\n' % log)
    return log


def probed_names(box, log):
    return [line[len("IMAGENAME eq "):] for line in box.read_log(log)]


class StalledOutput(SentrelTest):

    def test_full_pipe_nobody_reads_does_not_stop_restarts(self):
        exe = self.box.program("stalled-watch")
        self.addCleanup(kill_all, exe)
        self.box.write_tasks(b"Watched | stalled-watch | %s | 500ms\n" % exe.encode())
        # A one-page pipe, full before Sentrel writes its first byte.
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        fcntl.fcntl(w, F_SETPIPE_SZ, 4096)
        os.set_blocking(w, False)
        filler = 0
        try:
            while True:
                filler += os.write(w, b"." * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(w, True)
        s = self.start(stdout=w)
        os.close(w)

        wait_until(lambda: len(pids_of(exe)) == 1, "the first start", s.proc)
        for pid in pids_of(exe):
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: len(pids_of(exe)) == 1, "the start after the kill", s.proc)

        # Drained, the output holds both reports, each line whole.
        os.set_blocking(r, False)
        out = bytearray()

        def drained():
            try:
                out.extend(os.read(r, 1 << 16))
            except BlockingIOError:
                pass
            return len(re.findall(RESTART, bytes(out[filler:]))) >= 2

        wait_until(drained, "the reports", s.proc)
        text = bytes(out[filler:])
        self.assertTrue(text.startswith(harness.BANNER_EN), text[:200])
        self.assertEqual(len(re.findall(CRASH % b"Watched" + RESTART, text)) +
                         len(re.findall(CRASH % b"Watched" + rb"\r\[Live\][^\n\r]*" + RESTART, text)),
                         2, text)


class ResourceShortage(SentrelTest):

    def test_probes_without_descriptors_start_no_copy(self):
        # 200 workers share 13 free descriptors, and a probe needs five: most
        # probes cannot run. None of them may count as "not running".
        exe = self.box.program("fd-watch")
        self.addCleanup(kill_all, exe)
        self.box.spawn([exe])
        wait_until(lambda: len(pids_of(exe)) == 1, "the program")
        log = self.box.recorder("tasklist", then=os.path.join(harness.STANDINS, "tasklist"))
        self.box.write_tasks("".join("task-%d | fd-watch | %s | 1s\n" % (i, exe)
                                     for i in range(200)))
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (16, 16))
        s = self.start(preexec_fn=limit)
        wait_until(lambda: len(self.box.read_log(log)) >= 400, "400 probes", s.proc)
        self.assertEqual(s.output().count(b"Crash detected"), 0)
        self.assertEqual(len(pids_of(exe)), 1)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run Sentrel as another user")
    def test_workers_held_back_by_a_thread_limit_start_later(self):
        # Sentrel runs as nobody with room for a few dozen threads and
        # processes: most workers cannot start. Once the limit is raised, every
        # task is probed.
        for folder in (self.box.root, self.box.cwd, self.box.bin):
            os.chmod(folder, 0o777)
        log = echo_tasklist(self.box)
        self.box.write_tasks("".join("task-%d | name-%03d | /nonexistent | 1s\n" % (i, i)
                                     for i in range(100)))

        hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]

        def as_nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        def tight():
            resource.setrlimit(resource.RLIMIT_NPROC, (30, hard))
            as_nobody()

        def raise_limit(pid):
            # Done as nobody: raising the soft limit of one's own process
            # needs no privilege, while root may lack CAP_SYS_RESOURCE.
            child = os.fork()
            if child == 0:
                try:
                    as_nobody()
                    resource.prlimit(pid, resource.RLIMIT_NPROC, (hard, hard))
                    os._exit(0)
                except BaseException:
                    os._exit(1)
            self.assertEqual(os.waitpid(child, 0)[1], 0)

        s = self.start(preexec_fn=tight)
        wait_until(lambda: len(set(probed_names(self.box, log))) >= 10, "some probes", s.proc)
        time.sleep(2)
        self.assertLess(status_field(s.proc.pid, "Threads"), 100)
        self.assertLess(len(set(probed_names(self.box, log))), 100)

        raise_limit(s.proc.pid)
        wait_until(lambda: len(set(probed_names(self.box, log))) == 100, "every task", s.proc)
        self.assertEqual(set(probed_names(self.box, log)), {"name-%03d" % i for i in range(100)})
        self.assertEqual(s.output().count(b"Crash detected"), 0)

    def test_process_list_without_end_costs_bounded_memory(self):
        # 200 MB of bytes that each decode to three: kept to the capture limit.
        log = os.path.join(self.box.root, "probes.log")
        write_script(os.path.join(self.box.bin, "tasklist"),
                     "echo >> %s\nhead -c 200000000 /dev/zero | tr '\\000' '\\377'\n" % log)
        self.box.write_tasks(b"Flood | flood.exe | /nonexistent | 100ms\n")
        s = self.start()
        wait_until(lambda: len(self.box.read_log(log)) >= 4, "four probes", s.proc)
        peak = status_field(s.proc.pid, "VmHWM")
        bound = 1024 * 1024 if harness.SANITIZED else 64 * 1024
        self.assertLess(peak, bound, "peak resident memory %d KiB" % peak)
        s.wait_for_text(b"Crash detected: Flood", count=2)
        self.assertIsNone(s.proc.poll())


class TaskFilesThatAreNotFiles(SentrelTest):

    def test_fifo_ends_with_the_error_at_once(self):
        os.mkfifo(self.box.path("tasks.txt"))
        rc, out = self.box.run()
        self.assertEqual(rc, 0)
        self.assertTrue(out.endswith(b"\n[Error] No valid tasks found in tasks.txt.\n"), out)

    def test_endless_device_ends_with_the_error(self):
        os.symlink("/dev/zero", self.box.path("tasks.txt"))
        rc, out = self.box.run()
        self.assertEqual(rc, 0)
        self.assertTrue(out.endswith(b"\n[Error] No valid tasks found in tasks.txt.\n"), out)


if __name__ == "__main__":
    unittest.main()
