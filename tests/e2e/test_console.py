"""The console as a user sees it: Sentrel in a real terminal (tmux), read
back as a screen with capture-pane; and the same run with its output in a
file, which must hold every entry as a record of its own, as ever.

One task with a long name fails at every pass, back to back, so that drawings
fall between its messages (a crash line and its restart line come together,
so a drawing falls between a restart and the next crash); then it is held in
its probe, and a
task with a short name, whose program runs, is checked once: its drawing
comes straight over the long name's. The screen must show every message from
column 0 and, last, the status line naming the short task and nothing after
it.
"""

import os
import re
import shutil
import time
import unittest

import harness
import kit
from harness import SentrelTest

TIME = rb"\[\d\d:\d\d:\d\d\] "

LANGUAGES = kit.SCREEN


class Texts:
    """The lines of one language, as bytes and patterns."""

    def __init__(self, culture):
        t = LANGUAGES[culture]
        self.long, self.short = t["long"].encode(), t["short"].encode()
        self.crash, self.restart = t["crash"].encode(), t["restart"].encode()
        self.live = t["live"].encode()
        self.head = [t["banner"], kit.SEPARATOR, t["start"]]

    def status(self, count, name):
        return b"[Live] " + self.live.replace(b"%d", b"%d" % count).replace(b"%s", name)

    def crash_line(self, name):
        return TIME + re.escape(self.crash + b": " + name) + b"\n"

    def restart_line(self):
        return TIME + re.escape(self.restart) + b"\n"

    def drawing(self):
        names = b"|".join(re.escape(n) for n in (self.long, self.short, b""))
        return rb"\r" + re.escape(self.status(0, b"@")).replace(b"0", rb"\d+").replace(
            b"@", b"(?:" + names + b")")

    def interleaved(self, out):
        """Drawings that came between a restart line and the next crash
        line, which begins with a line feed of its own. Several drawings
        come between where a pass takes longer than a drawing's period (an
        emulated build, a loaded machine)."""
        return len(re.findall(self.restart_line() + b"(?:" + self.drawing() + b")+" +
                              rb"\r?\n" + self.crash_line(self.long), out))

    def counts(self, out):
        return (len(re.findall(TIME + re.escape(self.crash + b": "), out)),
                len(re.findall(self.restart_line(), out)))


class Scenario:
    """The task file and the probe gate of the run: a tasklist before the
    stand-in that waits while hold-IMAGE exists, noting held-IMAGE."""

    def __init__(self, box, texts):
        self.box, self.t = box, texts
        gate = os.path.join(box.bin, "tasklist")
        kit.write_script(gate, 'for a; do image=${a#IMAGENAME eq }; done\n'
                         'while [ -e "%s/hold-$image" ]; do\n'
                         '  : > "%s/held-$image"; sleep 0.02\n'
                         'done\n'
                         'exec "%s/tasklist" "$@"\n' % (box.root, box.root, harness.STANDINS))
        # The long task fails at every pass, back to back; the short one,
        # whose program runs, waits at its first probe until released.
        box.spawn([box.program("short-idle")])
        box.write_tasks(b"%s | nosuch-long | /bin/true | -1s\n%s | short-idle | /bin/true | 1h\n"
                        % (texts.long, texts.short))
        self.hold("short-idle")

    def hold(self, image):
        open(os.path.join(self.box.root, "hold-" + image), "w").close()

    def release(self, image):
        os.remove(os.path.join(self.box.root, "hold-" + image))

    def held(self, image):
        return os.path.exists(os.path.join(self.box.root, "held-" + image))

    def play(self, output, proc):
        """Drives the run; output() gives what was written so far, line ends
        as "\n" and erasures taken out. Returns the restarts in all."""
        t = self.t
        kit.wait_until(lambda: t.interleaved(output()) >= 2,
                       lambda: "two drawings between a restart and the next crash; got %r"
                       % output()[-2000:], proc)
        self.hold("nosuch-long")
        kit.wait_until(lambda: self.held("nosuch-long"), "the long task held", proc)
        self.release("short-idle")

        def settled():
            out = output()
            crashes, restarts = t.counts(out)
            last = [d.group(0) for d in re.finditer(t.drawing() + rb"(?=\r|\Z)", out)][-2:]
            return (crashes == restarts and last == [b"\r" + t.status(restarts, t.short)] * 2 and
                    restarts)

        return kit.wait_until(settled, lambda: "the short task's drawing; got %r"
                              % output()[-2000:], proc)


class InTerminal(SentrelTest):
    """Runs Sentrel in a real terminal of its own (tmux)."""

    def start_in_terminal(self, box, columns=120, term=None, lang=None, ambiguous_wide=False):
        env = box.env()
        if term is not None:
            env["TERM"] = term
        if lang is not None:
            env["LANG"] = lang
        # The culture reaches the powershell stand-in through the locale, and
        # the locale for character types reaches Sentrel: the terminal's own
        # LC_ALL and LC_CTYPE would hide them.
        launch = kit.write_script(box.file("launch"), "unset LC_ALL LC_CTYPE\n" + "".join(
            "export %s='%s'\n" % (k, v) for k, v in env.items()
            if k in ("PATH", "LANG", "LC_MESSAGES", "TERM") and (k != "TERM" or term)) +
            'while [ ! -e "%s" ]; do sleep 0.02; done\ncd "%s" && exec "%s"\n'
            % (box.file("go"), box.cwd, harness.SENTREL))
        # This terminal's own server: a later subtest has a socket of its own.
        self.terminal = kit.Terminal(box, launch, columns, ambiguous_wide)
        self.addCleanup(self.terminal.close)
        raw = box.file("raw")
        self.terminal.run("pipe-pane", "-O", "-t", "s", "cat >> '%s'" % raw)
        open(box.file("go"), "w").close()
        # The terminal's line discipline ends lines with CR LF.
        return lambda: kit.read(raw).replace(b"\x1b[K", b"").replace(b"\r\n", b"\n")


class Terminal(InTerminal):

    def test_every_message_from_column_zero_and_no_stale_name(self):
        if shutil.which("tmux") is None:
            self.fail("tmux is not installed (scripts/lib/install-deps tmux)")
        for culture in LANGUAGES:
            with self.subTest(culture=culture):
                box = self.sandbox(culture)
                t = Texts(culture)
                scenario = Scenario(box, t)
                self.addCleanup(lambda b=box: [os.remove(os.path.join(b.root, f)) for f in
                                               os.listdir(b.root) if f.startswith("hold-")])
                output = self.start_in_terminal(box)
                total = scenario.play(output, None)
                last = t.status(total, t.short)
                kit.wait_until(lambda: self.terminal.screen()[-1:] == [last],
                               lambda: "%r last on the screen; it shows %r" %
                               (last, self.terminal.screen()[-6:]))
                want = [h.rstrip(b"\n") for h in t.head]
                for _ in range(total):
                    want += [b"", b"[T] " + t.crash + b": " + t.long, b"[T] " + t.restart]
                want.append(last)
                got = self.terminal.screen()
                bad = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), None)
                if bad is not None or len(got) != len(want):
                    at = bad if bad is not None else min(len(got), len(want))
                    self.fail("the screen differs at row %d of %d (%d wanted):\n%r\nwanted:\n%r"
                              % (at, len(got), len(want), got[max(0, at - 4):at + 4],
                                 want[max(0, at - 4):at + 4]))
                self.terminal.close()


class Dying(kit.DyingTasks):
    """The kit's dying tasks in the task file of `box`, restarted at every
    pass."""

    INTERVAL = "300ms"

    def __init__(self, box, culture, names=None):
        super().__init__(culture, names)
        box.write_tasks(b"".join(b"%s | nosuch-%d | /bin/true | %s\n" % (
            name, i, self.INTERVAL.encode()) for i, name in enumerate(self.names)))


class Widths(InTerminal):
    """Windows 20, 35 and 120 columns wide: a drawing wider than the window
    would wrap, and its upper rows would stay behind when the next drawing
    comes. Every screen read while tasks die must show whole messages and,
    on its last row alone, one drawing cut to the window."""

    READS = 30  # one every 100 ms

    def watch(self, columns, culture, term=None, names=None, lang=None, ambiguous_wide=False):
        box = self.sandbox(culture)
        dying = Dying(box, culture, names)
        output = self.start_in_terminal(box, columns, term, lang, ambiguous_wide)
        restart = dying.t["restart"].encode()
        kit.wait_until(lambda: output().count(restart) >= 3, "three restarts")
        for _ in range(self.READS):
            rows = self.terminal.screen()
            # Read after the screen: no drawing on it can show more.
            restarts = output().count(restart)
            kit.check_screen(rows, columns, dying.head(), dying.messages(),
                             dying.drawings(restarts), ambiguous_wide=ambiguous_wide)
            time.sleep(0.1)
        self.terminal.close()
        return kit.read(box.file("raw"))

    def test_drawings_never_wrap(self):
        for columns in (20, 35, 120):
            for culture in LANGUAGES:
                with self.subTest(columns=columns, culture=culture):
                    self.assertIn(b"\x1b[K", self.watch(columns, culture))

    def test_east_asian_terminal_draws_ambiguous_wide(self):
        """A terminal that draws them wide (tmux under a locale whose widths
        say so), Sentrel under a Chinese, Japanese or Korean locale, which
        tells it so: no drawing wraps."""
        # Windows that end inside the names: the labels before them take 35
        # columns in Chinese and 33 in English.
        for columns, culture, lang in ((50, "zh-CN", "zh_CN.UTF-8"), (60, "zh-CN", "zh_CN.UTF-8"),
                                       (120, "zh-CN", "zh_CN.UTF-8"), (45, "en-US", "ja_JP.UTF-8"),
                                       (55, "en-US", "ko_KR.UTF-8")):
            with self.subTest(columns=columns, culture=culture, lang=lang):
                self.watch(columns, culture, names=kit.DyingTasks.AMBIGUOUS, lang=lang,
                           ambiguous_wide=True)

    def test_dumb_terminal_gets_no_erase_sequence(self):
        for columns in (35, 120):
            with self.subTest(columns=columns):
                raw = self.watch(columns, "en-US", term="dumb")
                self.assertNotIn(b"\x1b", raw)


class File(SentrelTest):

    def test_file_gets_every_entry_as_a_record(self):
        for culture in LANGUAGES:
            with self.subTest(culture=culture):
                box = self.sandbox(culture)
                t = Texts(culture)
                scenario = Scenario(box, t)
                path = box.file("out")
                with open(path, "wb") as f:
                    s = self.start(box, stdout=f)
                total = scenario.play(lambda: kit.read(path), s)
                s.stop()
                out = kit.read(path)
                record = b"(?:%s|\n%s|%s)" % (
                    t.drawing(), TIME + re.escape(t.crash + b": ") +
                    b"(?:%s|%s)\n" % (re.escape(t.long), re.escape(t.short)), t.restart_line())
                self.assertRegex(out, re.compile(
                    re.escape(b"".join(t.head)) + record + b"*\\Z"))
                self.assertEqual(t.counts(out), (total, total))
                self.assertNotIn(b"\x1b", out)

    def test_long_names_are_never_cut_to_a_window(self):
        """The run of Widths into a file, one long name at a time so that
        the status line comes to name it: every drawing whole, as its bytes
        were, whatever the terminal would be (TERM=dumb included)."""
        for name in Dying.NAMES[0::2]:
            for term in ("xterm", "dumb"):
                with self.subTest(name=name.decode(), term=term):
                    box = self.sandbox()
                    dying = Dying(box, "en-US", [name])
                    t = Texts("en-US")
                    path = box.file("out")
                    with open(path, "wb") as f:
                        s = self.start(box, stdout=f, env={"TERM": term, "COLUMNS": "20"})
                    # The name cut at 35 bytes alone.
                    whole = re.compile(rb"\r\[Live\] Restarts: \d+ \| Monitoring: %s(?:\r|\n|\Z)"
                                       % re.escape(dying.shown[0]))
                    kit.wait_until(lambda: whole.search(kit.read(path)), "a drawing of the name", s)
                    s.stop()
                    out = kit.read(path)
                    names = b"|".join(re.escape(n) for n in dying.shown)
                    drawing = rb"\r" + re.escape(t.status(0, b"@")).replace(
                        b"0", rb"\d+").replace(b"@", b"(?:" + names + b")")
                    record = b"(?:%s|\n%s\n|%s)" % (
                        drawing, TIME + re.escape(t.crash + b": " + name), t.restart_line())
                    self.assertRegex(out, re.compile(re.escape(b"".join(t.head)) + record +
                                                     b"*\\Z"))
                    self.assertNotIn(b"\x1b", out)


if __name__ == "__main__":
    kit.main()
