"""Supervision under pressure: an output that stops taking text, too few
descriptors or threads, a process list without end, task files that are not
files. Programs are kept alive first; reports come second."""

import fcntl
import itertools
import os
import re
import resource
import signal
import unittest

import harness
import kit
from harness import (SentrelTest, become_nobody, kill_all, pids_of, status_field,
                     write_script)
from kit import calls, probed_images, wait_until

F_SETPIPE_SZ = 1031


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
        probes = self.box.recorder("tasklist", then=os.path.join(harness.STANDINS, "tasklist"))
        s = self.start(stdout=w)
        os.close(w)

        wait_until(lambda: len(pids_of(exe)) == 1, "the first start", s)
        for pid in pids_of(exe):
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: len(pids_of(exe)) == 1, "the start after the kill", s)

        # Drained, the output holds both reports, each line whole.
        os.set_blocking(r, False)
        out = bytearray()

        def reports():
            try:
                out.extend(os.read(r, 1 << 16))
            except BlockingIOError:
                pass
            text = bytes(out[filler:])
            pair = kit.CRASH % b"Watched" + rb"(?:\r\[Live\][^\n\r]*)?" + kit.RESTART
            return kit.restarts(text), len(re.findall(pair, text)), len(pids_of(exe))

        kit.stays(reports, (2, 2, 1), lambda: len(calls(probes)),
                  what="restarts, whole reports, copies", proc=s)
        text = bytes(out[filler:])
        self.assertTrue(text.startswith(kit.BANNER_EN), text[:200])


class ResourceShortage(SentrelTest):

    def test_probes_without_descriptors_start_no_copy(self):
        # 200 workers share 13 free descriptors, and a probe needs five: most
        # probes cannot run. None of them may count as "not running".
        # The workers wake together, once a second, and how many of them find
        # descriptors at once depends on the machine (about 5 a second on 15
        # cores, where all wake at the same moment): the run lasts until half
        # the tasks have had three probes in a row that could not run (the
        # notice says so) and 100 that ran.
        exe = self.box.program("fd-watch")
        self.addCleanup(kill_all, exe)
        self.box.spawn([exe])
        wait_until(lambda: len(pids_of(exe)) == 1, "the program")
        log = self.box.recorder("tasklist", then=os.path.join(harness.STANDINS, "tasklist"))
        self.box.write_tasks("".join("task-%d | fd-watch | %s | 1s\n" % (i, exe)
                                     for i in range(200)))
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (16, 16))
        s = self.start(preexec_fn=limit)

        def noticed():
            out = s.output()
            return sum(1 for i in range(200) if kit.notices(out, b"task-%d" % i))

        wait_until(lambda: len(calls(log)) >= 100 and noticed() >= 100,
                   lambda: "100 probes (%d) and 100 tasks noticed (%d)" % (len(calls(log)),
                                                                           noticed()), s)
        self.assertEqual(s.output().count(b"Crash detected"), 0)
        self.assertEqual(len(pids_of(exe)), 1)

    # Each call's own user id: one a test before used may still count
    # processes of its Sentrel that are ending (killed, its probes still
    # running), which would take the next test's room.
    USERS = itertools.count()

    def limited_user(self, limit):
        """Sentrel's start as a user id of its own (which no other process
        has, neither another suite running at the same time nor a test before
        in this one, so that none takes its room) with room for `limit`
        threads and processes in all. Returns the start's preexec_fn and a
        function that raises the limit of a running Sentrel."""
        uid = 1000000 + harness.own_number() * 64 + next(self.USERS) % 64
        hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]

        def tight():
            resource.setrlimit(resource.RLIMIT_NPROC, (limit, hard))
            become_nobody(uid)

        def raise_limit(pid):
            # Done as that user: raising the soft limit of one's own process
            # needs no privilege, while root may lack CAP_SYS_RESOURCE.
            child = os.fork()
            if child == 0:
                try:
                    become_nobody(uid)
                    resource.prlimit(pid, resource.RLIMIT_NPROC, (hard, hard))
                    os._exit(0)
                except BaseException:
                    os._exit(1)
            self.assertEqual(os.waitpid(child, 0)[1], 0)

        return tight, raise_limit

    def hold_back(self, s, limit):
        """While the status line is drawn ten times more, Sentrel keeps within
        `limit` threads and reports no task. Whether a probe finds room meanwhile
        depends on which thread takes it first, so that is not asked. The
        status line's thread is the first asked for: it always runs."""
        kit.stays(lambda: (status_field(s.proc.pid, "Threads") <= limit,
                           s.output().count(b"Crash detected")), (True, 0),
                  lambda: s.output().count(b"[Live]"), more=10,
                  what="threads within the limit and crash lines", proc=s)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run Sentrel as another user")
    def test_workers_held_back_by_a_thread_limit_start_later(self):
        # Room for 30 threads and processes: most workers cannot start. Once
        # the limit is raised, every task is probed.
        exe = self.box.open_to_others()
        log = self.box.recorder("tasklist", echo=True)
        self.box.write_tasks("".join("task-%d | name-%03d | /nonexistent | 1s\n" % (i, i)
                                     for i in range(100)))
        tight, raise_limit = self.limited_user(30)
        s = self.start(exe=exe, preexec_fn=tight)
        self.hold_back(s, 30)

        raise_limit(s.proc.pid)
        wait_until(lambda: len(set(probed_images(log))) == 100, "every task", s)
        self.assertEqual(set(probed_images(log)), {"name-%03d" % i for i in range(100)})
        self.assertEqual(s.output().count(b"Crash detected"), 0)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run Sentrel as another user")
    def test_after_a_thread_limit_each_task_has_one_worker(self):
        # Workers that start over several tries under a process limit: each
        # task ends up with one worker, since two would both restart its
        # program when it dies.
        sentrel = self.box.open_to_others()
        # Names of this run alone: a process of the same name anywhere counts.
        names = ["held%d-%02d" % (os.getpid(), i) for i in range(20)]
        programs = [self.box.program(name) for name in names]
        for exe in programs:
            self.addCleanup(kill_all, exe)
            self.box.spawn([exe])
        wait_until(lambda: all(len(pids_of(exe)) == 1 for exe in programs), "the programs")
        log = self.box.recorder("tasklist", then=os.path.join(self.box.standins, "tasklist"))
        # An interval well above the time a program takes to appear, so that
        # a second copy can only come from a second worker.
        self.box.write_tasks("".join("%s | %s | %s | 1s\n" % (name, name, exe)
                                     for name, exe in zip(names, programs)))
        tight, raise_limit = self.limited_user(8)
        s = self.start(exe=sentrel, preexec_fn=tight)
        # Ended before the programs are killed, so that it restarts none.
        self.addCleanup(s.stop)
        self.hold_back(s, 8)

        raise_limit(s.proc.pid)
        wait_until(lambda: len(set(probed_images(log))) == 20, "every task", s)
        # Sentrel's threads: one worker per task, the main thread, the status
        # line's and the output's. The programs run, so no restart adds one.
        kit.stays(lambda: status_field(s.proc.pid, "Threads"), 20 + 3, lambda: len(calls(log)),
                  more=60, what="Sentrel's threads", proc=s)

        for exe in programs:
            for pid in pids_of(exe):
                os.kill(pid, signal.SIGKILL)
        copies = lambda: [len(pids_of(exe)) for exe in programs]
        kit.stays(copies, [1] * 20, lambda: len(calls(log)), more=60,
                  what="copies of each program", proc=s)
        out = s.output()
        for name in names:
            self.assertEqual(kit.crashes(out, name.encode()), 1, out)
        self.assertEqual(kit.restarts(out), 20)

    def test_process_list_without_end_costs_bounded_memory(self):
        # 200 MB of bytes that each decode to three: kept to the capture limit.
        flood = write_script(self.box.file("flood"),
                             "head -c 200000000 /dev/zero | tr '\\000' '\\377'\n")
        log = self.box.recorder("tasklist", then=flood)
        self.box.write_tasks(b"Flood | flood.exe | /nonexistent | 100ms\n")
        s = self.start()
        wait_until(lambda: len(calls(log)) >= 4, "four probes", s)
        peak = status_field(s.proc.pid, "VmHWM")
        bound = 1024 * 1024 if harness.SANITIZED else 64 * 1024
        self.assertLess(peak, bound, "peak resident memory %d KiB" % peak)
        s.wait_for(lambda out: kit.crashes(out, b"Flood") >= 2)
        self.assertIsNone(s.proc.poll())


class TaskFilesThatAreNotFiles(SentrelTest):

    def test_fifo_without_writer_ends_with_the_error(self):
        os.mkfifo(self.box.path("tasks.txt"))
        rc, out = self.box.run()
        self.assertEqual(rc, 0)
        self.assertEqual(out.replace(kit.STATUS_EN, b""), kit.NO_TASKS_EN)

    def test_endless_device_ends_with_the_error(self):
        os.symlink("/dev/zero", self.box.path("tasks.txt"))
        rc, out = self.box.run()
        self.assertEqual(rc, 0)
        self.assertEqual(out.replace(kit.STATUS_EN, b""), kit.NO_TASKS_EN)


if __name__ == "__main__":
    kit.main()
