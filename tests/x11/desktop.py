"""What the keyboard and screen-reader checks share: the program in its
window, keys and text typed with xdotool (never the pointer), screenshots
read as pixels, and the program's accessibility tree as a screen reader sees
it through AT-SPI.

Run inside a11y_session.sh, which provides the X display, the session bus
and the AT-SPI bus. Every wait polls with a deadline.
"""

import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

TITLE = "Hopvane v1.0.2"

# The main toolbar, left to right, and the key each button answers to.
TOOLBAR = [
    ("DOMAIN/IP PARSER", "Ctrl+1"),
    ("DNS/PTR", "Ctrl+2"),
    ("DNS/PTR to IP", "Ctrl+3"),
    ("∞ PING", "Ctrl+4"),
    ("TRACE", "Ctrl+5"),
    ("HOPVANE", "Ctrl+6"),
    ("∞ TRACE", "Ctrl+7"),
    ("IP CONFIG", "Ctrl+8"),
    ("CLEAR", "Ctrl+9"),
    ("LICENSE", "Ctrl+0"),
    ("DARK", "Ctrl+Shift+D"),
    ("LIGHT", "Ctrl+Shift+L"),
]
SHORTCUT = dict(TOOLBAR)


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def poll(seconds, probe, what, interval=0.2):
    """Calls probe() until it returns (True, value), for at most `seconds`;
    then fails, saying `what` and the last value seen."""
    deadline = time.monotonic() + seconds
    while True:
        ok, value = probe()
        if ok:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"{what}: not within {seconds} s; last seen: {value!r}")
        time.sleep(interval)


def xdotool_key_name(shortcut):
    """ "Ctrl+Shift+D" -> "ctrl+shift+d", as xdotool key takes it."""
    return shortcut.lower()


# --- pixels -----------------------------------------------------------------

class Image:
    """A screenshot's pixels, read through ImageMagick as raw 8-bit RGB."""

    def __init__(self, path):
        self.path = path
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                              capture_output=True, text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                                   capture_output=True).stdout
        if len(self.data) != 3 * self.width * self.height:
            raise Failure(f"{path}: {len(self.data)} bytes of RGB for {self.width}x{self.height}")

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def colours(self, left=0, top=0, right=None, bottom=None):
        """How often each colour shows in the box [left, right) x [top, bottom)."""
        right = self.width if right is None else min(right, self.width)
        bottom = self.height if bottom is None else min(bottom, self.height)
        counts = {}
        for y in range(max(top, 0), bottom):
            row = self.data[3 * (y * self.width + max(left, 0)):3 * (y * self.width + right)]
            for i in range(0, len(row), 3):
                c = (row[i], row[i + 1], row[i + 2])
                counts[c] = counts.get(c, 0) + 1
        return counts


# --- the program and its window -----------------------------------------------

class Program:
    """The built program in its window, started with Qt's AT-SPI bridge on."""

    started = []  # every one, for the output shown with a failure and the end

    def __init__(self, binary, close_window, out, tag):
        self.close_window = close_window
        self.out = out
        self.log_path = os.path.join(out, f"{tag}-program.log")
        self.log_file = open(self.log_path, "w")
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.process = subprocess.Popen([binary], env=env, stdout=self.log_file,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.pid = self.process.pid
        Program.started.append(self)
        self.window = poll(30, self._find_window, f"a visible window titled '{TITLE}'", 0.1)
        # No window manager here: the window gets the keyboard only when asked.
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True)
        self.app = poll(30, self._find_application, "the program in the AT-SPI registry", 0.2)

    def _find_window(self):
        if self.process.poll() is not None:
            raise Failure(f"the program exited with {self.process.returncode} before its "
                          "window showed")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                "^" + re.escape(TITLE) + "$"], capture_output=True, text=True)
        ids = found.stdout.split()
        return bool(ids), ids[0] if ids else None

    def _find_application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.set_cache_mask(Atspi.Cache.NONE)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.pid:
                    # Live answers only: nothing runs AT-SPI's event loop here,
                    # so a cached state would never change.
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return True, app
            except Exception:  # an application that went away meanwhile
                continue
        return False, None

    def alive(self):
        if self.process.poll() is not None:
            raise Failure(f"the program exited with {self.process.returncode}")

    def key(self, *keys):
        self.alive()
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)

    def shortcut(self, shortcut):
        self.key(xdotool_key_name(shortcut))

    def type(self, text):
        self.alive()
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)

    def shot(self, name):
        path = os.path.join(self.out, name + ".png")
        subprocess.run(["import", "-window", self.window, path], check=True)
        return Image(path)

    def close(self):
        """Closes the window as a window manager would; the program must end
        at once with code 0."""
        self.alive()
        subprocess.run([self.close_window, self.window], check=True)
        try:
            code = self.process.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("the program still runs 10 s after its window was closed")
        if code != 0:
            raise Failure(f"the program exited with {code}")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log_file.close()

    def show_log(self):
        with open(self.log_path, errors="replace") as f:
            text = f.read()
        print("--- program output ---\n" + text + "--- end of program output ---")

    # --- the accessibility tree ---

    def nodes(self, below=lambda node: True):
        """Every object of the program's tree, depth first, and below each
        the objects under it where below(node) says so. The tree changes while
        it is walked (views come and go): objects that vanish are left out."""
        stack = [self.app]
        while stack:
            node = stack.pop()
            try:
                count = node.childCount if below(node) else 0
                children = [node.getChildAtIndex(i) for i in range(count)]
            except Exception:
                continue
            yield node
            stack.extend(c for c in reversed(children) if c is not None)

    def showing(self):
        return [n for n in self.nodes() if has_state(n, pyatspi.STATE_SHOWING)]

    def focused(self):
        """The objects that hold keyboard focus (one, if all is well). Parts
        of a focused widget that pass their focus on to it (a text edit's
        viewport) say they have it too: they are left out."""
        def unfocused(node):
            return not has_state(node, pyatspi.STATE_FOCUSED)
        return [n for n in self.nodes(below=unfocused) if not unfocused(n)]

    def entry(self):
        """The editable text the window shows now (the input entry or a
        result entry), or None."""
        shown = [n for n in self.showing()
                 if role(n) == pyatspi.ROLE_TEXT and has_state(n, pyatspi.STATE_EDITABLE)]
        return shown[0] if len(shown) == 1 else None

    def entry_text(self):
        entry = self.entry()
        return None if entry is None else text_of(entry)

    def entry_has_focus(self):
        entry = self.entry()
        return entry is not None and has_state(entry, pyatspi.STATE_FOCUSED)

    def set_focus(self, node):
        """Focus put on node through its AT-SPI action, as a screen reader
        can: only where a check found it elsewhere and goes on with the rest."""
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "SetFocus" not in names:
            raise Failure(f"{describe(node)} has no SetFocus action ({names})")
        action.doAction(names.index("SetFocus"))
        poll(5, lambda: (any(same(f, node) for f in self.focused()),
                         describe_all(self.focused())), f"focus on {describe(node)}")
        log(f"(focus put on {describe(node)} through AT-SPI)")

    def focus_entry(self):
        self.set_focus(poll(10, lambda: ((e := self.entry()) is not None, e),
                            "an editable text shown"))

    def buttons_shown(self):
        return [name(n) for n in self.showing() if role(n) == pyatspi.ROLE_PUSH_BUTTON]


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def role(node):
    try:
        return node.getRole()
    except Exception:
        return None


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def description(node):
    try:
        return node.description or ""
    except Exception:
        return ""


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except Exception:
        return None


def describe(node):
    if node is None:
        return "nothing"
    return f"{node.getRoleName()} {name(node)!r}"


def same(a, b):
    """One object: AT-SPI may hand out two proxies for it."""
    return a is not None and b is not None and (role(a), name(a)) == (role(b), name(b))


def describe_all(nodes):
    return ", ".join(describe(n) for n in nodes) or "nothing"


def key_bindings(node):
    """The key bindings of a button's actions, as AT-SPI hands them out."""
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getKeyBinding(i) for i in range(action.nActions) if action.getKeyBinding(i)]


def same_keys(binding, shortcut):
    """Whether a key binding as AT-SPI gives it ("Ctrl+Shift+D", "Esc", or
    GTK's "<Control><Shift>d") names the shortcut."""
    same = {"control": "ctrl", "primary": "ctrl", "esc": "escape"}

    def parts(text):
        text = re.sub(r"<(\w+)>", r"\1+", text.strip())
        words = [w for w in re.split(r"\+", text.lower()) if w]
        return sorted({same.get(w, w) for w in words})
    return any(parts(one) == parts(shortcut) for one in binding.split(";"))


class Report:
    """The parts of a check: each is passed or failed on its own, so that one
    run says every part that fails, not just the first."""

    def __init__(self):
        self.failed = []

    def part(self, what):
        return _Part(self, what)


class _Part:
    def __init__(self, report, what):
        self.report, self.what = report, what
        self.ok = False

    def __enter__(self):
        log(f"... {self.what}")
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.ok = True
            log(f"ok   {self.what}")
            return False
        if issubclass(kind, Failure):
            self.report.failed.append(f"{self.what}: {value}")
            log(f"FAIL {self.what}: {value}")
            return True
        return False


def run(check):
    """Runs check(report, binary, close_window, out) and turns its outcome
    into the exit code; a failure shows the program's output."""
    binary, close_window, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    report = Report()
    try:
        check(report, binary, close_window, out)
    except Failure as failure:
        report.failed.append(f"stopped: {failure}")
        log(f"FAIL (cannot go on): {failure}")
    finally:
        for program in Program.started:
            if report.failed:
                program.show_log()
            program.stop()
    if report.failed:
        log(f"{len(report.failed)} part(s) failed:")
        for line in report.failed:
            log(f"  - {line}")
        sys.exit(1)
    log("PASS")
