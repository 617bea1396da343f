"""Every toolbar command run from the keyboard alone, inside the test
network: from the input view with the typed targets, its shortcut, then
what it shows, then Escape back where a result bar shows. A screenshot per
command is kept in OUT_DIR (NN-command.png, and NN-command-back.png after
Escape).

What a command writes is read from the entry through AT-SPI's Text
interface, exact to the character, and the ping views' headers through
their accessible names (so ∞ PING and HOPVANE tell apart by whom they
ping); what only shows as pixels (the reply cells, the licence, which is the
entry's placeholder, the palettes) from the screenshots. What a command
shows must not show before its key. Keys and text go through xdotool
(XTEST); the pointer is never used.
"""

import re

from desktop import SHORTCUT, TOOLBAR, Failure, Program, describe_all, log, name, poll, run

TYPED = "192.0.2.142 alpha.example 192.0.2.1"
LABELS = [label for label, _ in TOOLBAR]
ENTRY_SPOT = (970, 300)  # inside the entry, right of any text
BELOW_ENTRY = (490, 530)  # the window's background under the entry's rows
DARK = {"background": (0, 0, 0), "entry": (25, 25, 25)}
LIGHT = {"background": (255, 255, 255), "entry": (240, 240, 240)}


def chroma(c):
    return max(c) - min(c)


def reply_green(image):
    """Pixels of a saturated green (a reply cell's text) below the toolbar."""
    return sum(n for c, n in image.colours(top=34).items()
               if c[1] > c[0] and c[1] > c[2] and chroma(c) >= 96)


def text_rows(image, background):
    """Rows of the entry, below its first three lines, with something drawn on them."""
    rows = 0
    for y in range(90, 460, 2):
        colours = image.colours(left=10, top=y, right=900, bottom=y + 1)
        if any(c != background for c in colours):
            rows += 1
    return rows


class Step:
    """One command: its label, what its view must show (a probe for poll),
    how long that may take, whether a result bar shows (left by Escape) and
    whether it leaves the entry without the typed targets."""

    def __init__(self, label, shows, seconds=10, result_bar=None, retype=False):
        self.label, self.shows, self.seconds = label, shows, seconds
        self.result_bar, self.retype = result_bar, retype


def entry_is(text):
    def probe(program, shot):
        shown = program.entry_text()
        return shown == text, shown
    return probe


def entry_has_lines(*wanted):
    def probe(program, shot):
        shown = program.entry_text() or ""
        lines = shown.splitlines()
        return all(any(w in line for line in lines) for w in wanted), shown
    return probe


def hop_line_with(address):
    """A trace's hop line (" 4<tab>...") that names the address."""
    def probe(program, shot):
        shown = program.entry_text() or ""
        return any(re.match(r"^ *\d+\t", line) and address in line
                   for line in shown.splitlines()), shown
    return probe


def pinging(*targets):
    """Green reply cells in the screenshot, under a header for each target
    (the header is read through AT-SPI: a label, or the block it names)."""
    def probe(program, shot):
        pixels = reply_green(shot())
        names = [name(n) for n in program.showing()]
        headed = [t for t in targets if any(n.startswith(f"Pinging {t} [") for n in names)]
        return pixels > 0 and len(headed) == len(targets), \
            f"{pixels} green pixels below the toolbar, headers of {headed}"
    return probe


def trace_again(address):
    """A hop line naming the address, then the view emptied for the next
    run, then the line again: the trace repeats."""
    seen = []

    def probe(program, shot):
        shown = program.entry_text() or ""
        reached = hop_line_with(address)(program, shot)[0]
        if not seen or seen[-1] != reached:
            seen.append(reached)
        # Kept only at each change: two lines seen had an emptied view between them.
        return seen.count(True) >= 2, shown
    return probe


def licence_shown(program, shot):
    image = shot()
    rows = text_rows(image, image.pixel(*ENTRY_SPOT))
    text = program.entry_text()
    # The licence is the entry's placeholder: the entry's own text is empty.
    return text == "" and rows > 60, f"entry text {text!r}, {rows} rows with text"


def palette(colours):
    def probe(program, shot):
        image = shot()
        seen = {"background": image.pixel(*BELOW_ENTRY), "entry": image.pixel(*ENTRY_SPOT)}
        return seen == colours and program.entry_text() == TYPED, seen
    return probe


# In an order that never needs the focus to come back to the entry after a
# view change: the commands that leave other text in the entry come first,
# while the focus is still where the window put it at start, and CLEAR last.
STEPS = [
    Step("IP CONFIG", entry_has_lines("203.0.113.2", "192.0.2.129"), retype=True),
    Step("LICENSE", licence_shown, retype=True),
    Step("LIGHT", palette(LIGHT)),
    Step("DARK", palette(DARK)),
    Step("DOMAIN/IP PARSER", entry_is("192.0.2.142\nalpha.example\n192.0.2.1"), result_bar="BACK"),
    Step("DNS/PTR", entry_is("192.0.2.142: dst.path.example\nalpha.example: 198.51.100.7\n"
                             "192.0.2.1: host1.alpha.example"), result_bar="BACK"),
    Step("DNS/PTR to IP", entry_is("192.0.2.142\n198.51.100.7\n192.0.2.1"), result_bar="BACK"),
    Step("∞ PING", pinging("192.0.2.142", "alpha.example", "192.0.2.1"), 30,
         result_bar="STOP/BACK"),
    Step("TRACE", hop_line_with("192.0.2.142"), 40, result_bar="STOP/BACK"),
    # The trace, its three-second pause, then the hops' grids.
    Step("HOPVANE", pinging("192.0.2.130", "192.0.2.138", "192.0.2.142"), 60,
         result_bar="STOP/BACK"),
    # One run (about 4 s: the silent hop waits out its three probes), the
    # 5 s pause, and the next run's lines.
    Step("∞ TRACE", trace_again("192.0.2.142"), 60, result_bar="STOP/BACK"),
    Step("CLEAR", entry_is("")),
]


def input_view(program, what):
    """Waits for the main toolbar over the entry holding the typed targets."""
    poll(10, lambda: ((t := program.entry_text()) == TYPED and
                      program.buttons_shown() == LABELS, (t, program.buttons_shown())), what)


def file_name(label):
    return label.replace("∞ ", "loop-").replace("/", "-").replace(" ", "-")


class Runner:
    def __init__(self, binary, close_window, out):
        self.binary, self.close_window, self.out = binary, close_window, out
        self.program = None
        self.starts = 0

    def start(self, report):
        """A fresh window with the targets typed into its entry."""
        if self.program is not None:
            self.program.stop()
        self.starts += 1
        self.program = Program(self.binary, self.close_window, self.out, f"keyboard-{self.starts}")
        if self.starts == 1:
            with report.part("the window starts with keyboard focus in the entry"):
                poll(10, lambda: (self.program.entry_has_focus(),
                                  describe_all(self.program.focused())), "focus in the entry")
        if not self.program.entry_has_focus():
            self.program.focus_entry()
        self.type_targets()

    def type_targets(self):
        program = self.program
        if not program.entry_has_focus():
            raise Failure("the entry has no keyboard focus to type the targets into")
        if program.entry_text():
            program.key("ctrl+a", "BackSpace")
        program.type(TYPED)
        poll(10, lambda: ((t := program.entry_text()) == TYPED, t),
             "the typed targets in the entry")

    def run_step(self, number, step):
        program = self.program
        input_view(program, "the input view with the typed targets")
        base = f"{number:02d}-{file_name(step.label)}"

        def shot():
            return program.shot(base)

        # What the command shows must be new, or its key could do nothing
        # unnoticed (DARK on a window that is dark already).
        shown_before, seen = step.shows(program, shot)
        if shown_before:
            raise Failure(f"the window shows what {step.label} would before its key: {seen!r}")
        program.shortcut(SHORTCUT[step.label])
        poll(step.seconds, lambda: step.shows(program, shot), f"{step.label} by "
             f"{SHORTCUT[step.label]}")
        if step.result_bar:
            shown = program.buttons_shown()
            if step.result_bar not in shown:
                raise Failure(f"{step.label}: the result bar shows {shown}, not {step.result_bar}")
            program.key("Escape")
            input_view(program, f"the input view with the typed targets after Escape from "
                       f"{step.label}")
            program.shot(base + "-back")
        if step.retype:
            self.type_targets()


def check(report, binary, close_window, out):
    runner = Runner(binary, close_window, out)
    runner.start(report)
    for number, step in enumerate(STEPS, 1):
        with report.part(f"{step.label} by {SHORTCUT[step.label]}") as part:
            runner.run_step(number, step)
        if not part.ok and number < len(STEPS):
            # The next command starts from a fresh window, not from what this one left.
            log("(a fresh window for the next command)")
            runner.start(report)
    with report.part("the window closes and the program ends with 0"):
        runner.program.close()


if __name__ == "__main__":
    run(check)
