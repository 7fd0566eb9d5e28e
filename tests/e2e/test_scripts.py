"""Scripts supervised end to end: whatever interpreter runs a script, Sentrel
finds it by the script's own file name, leaves a running one alone and brings
a killed one back, once."""

import os
import signal

from harness import PY_LOOP, SH_LOOP, STANDINS, SentrelTest, kill_all, script_pids
import kit
from kit import calls, probe_call, wait_until

PY_GONE = "import os, time\nos.unlink(__file__)\nwhile True:\n    time.sleep(1)\n"

# (task name, file name, name in the task file, content, started by hand as
# or None for the script's own path)
SCRIPTS = [
    ("sh", "worker.sh", "worker.sh", SH_LOOP, None),
    ("env-python", "worker.py", "worker.py", PY_LOOP, None),
    ("by-hand", "job.py", "job.py", PY_LOOP, ["python3", "job.py"]),
    ("quote", 'rlk_q"uote', 'rlk_q"uote', SH_LOOP, None),
    ("case", "rlk_ЖΣ.sh", "RLK_жσ.SH", SH_LOOP, None),
    # Its file removed while it runs, as a deployment that replaces the
    # folder would: it runs all the same.
    ("deleted", "gone.py", "gone.py", PY_GONE, ["python3", "gone.py"]),
]


def crashes(out, task):
    return kit.crashes(out, task.encode())


class Scripts(SentrelTest):

    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.box.root, "scripts")
        os.mkdir(self.folder)
        self.paths = {}
        tasks = []
        for task, file_name, process_name, content, by_hand in SCRIPTS:
            path = os.path.join(self.folder, file_name)
            with open(path, "w") as f:
                f.write(content)
            os.chmod(path, 0o755)
            self.paths[task] = path
            # The interval leaves a restart time to finish before the next
            # pass looks.
            tasks.append("%s | %s | %s | 500ms\n" % (task, process_name, path))
            # Started before Sentrel, as a user would have; the interpreters
            # come from the PATH Sentrel's own restarts get.
            self.box.spawn(by_hand or [path], cwd=self.folder, env=self.box.env())
        self.addCleanup(self.kill_scripts)
        self.box.write_tasks("".join(tasks))
        for path in self.paths.values():
            wait_until(lambda: len(script_pids(path)) == 1, "%s to run" % path)
        self.probes = self.box.recorder("tasklist", then=os.path.join(STANDINS, "tasklist"))

    def kill_scripts(self):
        # Sentrel first, or it would start them again.
        for s in self.running:
            s.stop()
        for path in self.paths.values():
            kill_all(path)

    def hold(self, s, want):
        """Waits until each task has the crash lines and copies `want` gives,
        {task: (crashes, copies)}, and checks that they stay so while every
        task is probed a few more times."""

        def state():
            out = s.output()
            return {task: (crashes(out, task), len(script_pids(path)))
                    for task, path in self.paths.items()}

        def passes():
            probes = calls(self.probes)
            return min(probes.count(probe_call(script[2])) for script in SCRIPTS)

        kit.stays(state, want, passes, what="crash lines and copies", proc=s)

    def test_running_scripts_are_left_alone_and_a_killed_one_comes_back_once(self):
        s = self.start()
        self.hold(s, {task: (0, 1) for task in self.paths})

        killed = script_pids(self.paths["sh"])[0]
        os.kill(killed, signal.SIGKILL)
        wait_until(lambda: killed not in script_pids(self.paths["sh"]), "the kill", s)
        want = {task: (0, 1) for task in self.paths}
        want["sh"] = (1, 1)
        self.hold(s, want)


if __name__ == "__main__":
    kit.main()
