"""The window as a screen reader reads it and a keyboard user works it,
inside the test network: the toolbar's buttons with their keys, focus in
the entry at start, Tab and Shift+Tab along the toolbar, the entry's context
menu by the Menu key and by Shift+F10, DOMAIN/IP PARSER's
targets read through the entry's text, ∞ PING's blocks as one object each
(header as name, last result and figures as description) that take focus,
TRACE's hop lines read through the entry's text, and Escape back from each
(BACK or STOP/BACK, with Escape as their key).

Every key goes through xdotool (XTEST), as from a keyboard; the pointer is
never used.
"""

import re
import subprocess

import pyatspi

from desktop import (SHORTCUT, TOOLBAR, Failure, Program, describe, describe_all, description,
                     has_state, key_bindings, log, name, poll, role, run, same, same_keys)

TYPED = "192.0.2.142 192.0.2.202"  # dst answers, .202 is dropped in silence
HEADERS = {
    "192.0.2.142": "Pinging 192.0.2.142 [dst.path.example] with 32 bytes of data:",
    "192.0.2.202": "Pinging 192.0.2.202 [192.0.2.202] with 32 bytes of data:",
}
# TRACE to 192.0.2.142: r1, r2 that never answers, r3, dst.
HOPS = {1: "192.0.2.130", 2: None, 3: "192.0.2.138", 4: "192.0.2.142"}
LABELS = [label for label, _ in TOOLBAR]


def buttons_by_name(program):
    """The showing push buttons by name."""
    return {name(n): n for n in program.showing() if role(n) == pyatspi.ROLE_PUSH_BUTTON}


def check_toolbar(report, program):
    with report.part("the 12 toolbar buttons as push buttons named by their labels"):
        poll(10, lambda: ((shown := program.buttons_shown()) == LABELS, shown),
             "the showing push buttons, in order")
    check_keys(report, "each toolbar button", buttons_by_name(program), TOOLBAR)


def check_keys(report, what, buttons, keys):
    """Each (label, shortcut) of keys: the button's action has the shortcut
    as its key binding, and its tooltip names it."""
    with report.part(f"{what}: its action has its key binding"):
        log("  " + ", ".join(f"{label} [{';'.join(key_bindings(buttons[label]))}]"
                             for label, _ in keys))
        wrong = [f"{label} has {key_bindings(buttons[label]) or 'none'}, not {shortcut}"
                 for label, shortcut in keys
                 if not any(same_keys(b, shortcut) for b in key_bindings(buttons[label]))]
        if wrong:
            raise Failure("; ".join(wrong))
    # Qt gives a widget's tooltip as its accessible description when it has
    # no description of its own. Qt writes Escape "Esc".
    with report.part(f"{what}: its tooltip names its shortcut"):
        wrong = [f"{label}: {description(buttons[label])!r}" for label, shortcut in keys
                 if {"Escape": "Esc"}.get(shortcut, shortcut).lower()
                 not in description(buttons[label]).lower().replace(" ", "")]
        if wrong:
            raise Failure("no shortcut in " + "; ".join(wrong))


def focused_one(program):
    focused = program.focused()
    return len(focused) == 1, focused


def one_focused(program, what):
    try:
        return poll(5, lambda: focused_one(program), what)[0]
    except Failure:
        raise Failure(f"{what}: focus on {describe_all(program.focused())}") from None


def wait_focus_moves(program, before, what):
    """The one focused object once it is no longer `before`."""
    def moved():
        ok, focused = focused_one(program)
        return ok and not same(focused[0], before), focused
    try:
        return poll(5, moved, what)[0]
    except Failure:
        raise Failure(f"{what}: focus stays on {describe_all(program.focused())}") from None


def check_tab_order(report, program):
    with report.part("Tab from the entry moves focus along the toolbar, in order") as forth:
        at = program.entry()
        for label in LABELS:
            program.key("Tab")
            at = wait_focus_moves(program, at, f"focus moving to {label} by Tab")
            if role(at) != pyatspi.ROLE_PUSH_BUTTON or name(at) != label:
                raise Failure(f"Tab went to {describe(at)}, not to {label}")
    with report.part("Shift+Tab moves it back along the toolbar to the entry"):
        at = buttons_by_name(program)[LABELS[-1]]
        if not forth.ok:
            # From the last button all the same, to learn whether the way back works.
            program.set_focus(at)
        for label in list(reversed(LABELS))[1:]:
            program.key("shift+Tab")
            at = wait_focus_moves(program, at, f"focus moving to {label} by Shift+Tab")
            if role(at) != pyatspi.ROLE_PUSH_BUTTON or name(at) != label:
                raise Failure(f"Shift+Tab went to {describe(at)}, not to {label}")
        program.key("shift+Tab")
        poll(5, lambda: (program.entry_has_focus(), describe_all(program.focused())),
             "focus back in the entry after Shift+Tab from the first button")
    if not program.entry_has_focus():
        program.focus_entry()
    if program.entry_text():
        # A Tab that stayed in the entry typed itself there.
        log(f"the entry holds {program.entry_text()!r} after the Tab keys: emptied")
        program.key("ctrl+a", "BackSpace")


def windows_shown(program):
    """The program's visible X windows. Qt keeps popup menus out of the
    accessibility tree (a reader hears of them by their events), so a menu is
    seen here, as the window it opens."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.pid)],
                           capture_output=True, text=True, check=False)
    return set(found.stdout.split())


def check_context_menus(report, program):
    """The Menu key and Shift+F10 open a context menu over the entry; Escape
    closes it and leaves the focus in the entry, where typing goes on."""
    before = windows_shown(program)
    for keys in ("Menu", "shift+F10"):
        with report.part(f"{keys} opens a context menu on the entry, Escape closes it"):
            program.key(keys)
            poll(5, lambda: (len(shown := windows_shown(program) - before) == 1, shown),
                 "one more window shown: the menu")
            program.key("Escape")
            poll(5, lambda: (not (shown := windows_shown(program) - before), shown),
                 "the menu gone")
            poll(5, lambda: (program.entry_has_focus(), describe_all(program.focused())),
                 "focus back in the entry")
        if not program.entry_has_focus():
            program.focus_entry()


def ping_blocks(program):
    """The objects that say a ping block's last result, by the address their
    name holds."""
    blocks = {}
    for node in program.showing():
        if description(node).startswith("last: "):
            for address in HEADERS:
                if address in name(node):
                    blocks[address] = node
    return blocks


LAST_RESULT = {
    "192.0.2.142": re.compile(r"^last: reply \S.*\S"),
    "192.0.2.202": re.compile(r"^last: no reply\W.*\S"),
}


def open_view(report, program, label, way_back="STOP/BACK"):
    """Presses the command's shortcut; its view must come, with way_back
    first on its result bar, which must answer to Escape. Says whether the
    view came: the next view's checks run even when this one did not."""
    with report.part(f"{SHORTCUT[label]} starts {label}") as opened:
        program.shortcut(SHORTCUT[label])
        poll(30, lambda: (way_back in (shown := program.buttons_shown()), shown),
             f"the result bar of {label}")
    if opened.ok:
        check_keys(report, f"{way_back} on {label}'s result bar", buttons_by_name(program),
                   [(way_back, "Escape")])
    return opened.ok


def leave_by_escape(report, program, label, way_back="STOP/BACK"):
    with report.part(f"Escape leaves {label}: the input view with the typed text") as back:
        shown = program.buttons_shown()
        if way_back not in shown:
            raise Failure(f"no result bar with {way_back} to leave: the window shows {shown}")
        program.key("Escape")
        poll(10, lambda: ((t := program.entry_text()) == TYPED and
                          program.buttons_shown() == LABELS, (t, program.buttons_shown())),
             "the entry with the typed text under the main toolbar")
    if not back.ok:
        raise Failure("no way back to the input view by keyboard")


def check_parser(report, program):
    if not open_view(report, program, "DOMAIN/IP PARSER", way_back="BACK"):
        return
    with report.part("DOMAIN/IP PARSER by Ctrl+1: the targets read through the entry's text"):
        wanted = "\n".join(TYPED.split())
        poll(10, lambda: ((t := program.entry_text()) == wanted, t), "one target a line")
    leave_by_escape(report, program, "DOMAIN/IP PARSER", way_back="BACK")


def check_ping(report, program):
    if not open_view(report, program, "∞ PING"):
        return
    with report.part("∞ PING by Ctrl+4: a block per target, named by its header, its last "
                     "result and figures as description"):
        def settled():
            blocks = ping_blocks(program)
            seen = {a: (name(n), description(n)) for a, n in blocks.items()}
            ok = len(blocks) == len(HEADERS) and all(
                LAST_RESULT[a].match(description(n)) for a, n in blocks.items())
            return ok, seen or [(describe(n), description(n)) for n in program.showing()]
        seen = poll(30, settled, "a block each whose description starts with its last result")
        for address, (block_name, text) in seen.items():
            log(f"  {block_name!r}: {text!r}")
            if block_name != HEADERS[address]:
                raise Failure(f"block of {address} is named {block_name!r}, "
                              f"not its header {HEADERS[address]!r}")
    with report.part("the block's description follows the live figures"):
        block = ping_blocks(program).get("192.0.2.142")
        if block is None:
            raise Failure("no block of 192.0.2.142")
        first = description(block)
        later = poll(10, lambda: ((d := description(block)) != first, d),
                     f"a description other than {first!r}")
        log(f"  then: {later!r}")
    blocks = ping_blocks(program)
    first, second = blocks.get("192.0.2.142"), blocks.get("192.0.2.202")

    def move(at, key, wanted):
        program.key(key)
        at = wait_focus_moves(program, at, f"focus moving by {key}")
        if not same(at, wanted):
            raise Failure(f"{key} went to {describe(at)}, not to the block of {name(wanted)!r}")
        return at

    with report.part("ping blocks take focus; Tab and Shift+Tab move between them"):
        if first is None or second is None:
            raise Failure(f"blocks: {list(blocks)}")
        at = None
        for _ in range(8):
            program.key("Tab")
            at = one_focused(program, "one object with focus after Tab")
            if same(at, first) or same(at, second):
                break
        else:
            raise Failure(f"8 Tabs never put focus on a ping block (last on {describe(at)})")
        if same(at, second):
            at = move(at, "shift+Tab", first)
        at = move(at, "Tab", second)
        at = move(at, "shift+Tab", first)
    with report.part("Down and Up move between ping blocks"):
        if first is None or second is None:
            raise Failure(f"blocks: {list(blocks)}")
        at = one_focused(program, "one object with focus")
        if not same(at, first):
            program.set_focus(first)
            at = first
        at = move(at, "Down", second)
        at = move(at, "Up", first)
    leave_by_escape(report, program, "∞ PING")


def hop_lines(text):
    lines = {}
    for line in (text or "").splitlines():
        m = re.match(r"^ *(\d+)\t", line)
        if m:
            lines[int(m.group(1))] = line
    return lines


def check_trace(report, program):
    if not open_view(report, program, "TRACE"):
        return
    with report.part("TRACE by Ctrl+5: the hop lines read through the view's text"):
        def hops():
            lines = hop_lines(program.entry_text())
            return all(h in lines for h in HOPS), program.entry_text()
        poll(40, hops, "hop lines 1 to 4")
        lines = hop_lines(program.entry_text())
        for hop, address in HOPS.items():
            line = lines[hop]
            log(f"  {line!r}")
            if address is not None and address not in line:
                raise Failure(f"hop {hop} does not say {address}: {line!r}")
            if address is None and ("*" not in line or re.search(r"\d+\.\d+\.\d+\.\d+", line)):
                raise Failure(f"hop {hop} (a router that never answers) reads {line!r}")
    leave_by_escape(report, program, "TRACE")


def check(report, binary, close_window, out):
    program = Program(binary, close_window, out, "screen-reader")
    check_toolbar(report, program)
    with report.part("the entry is editable text and holds keyboard focus at start"):
        entry = poll(10, lambda: ((e := program.entry()) is not None, e), "one editable text")
        if name(entry) == "" or not has_state(entry, pyatspi.STATE_FOCUSABLE):
            raise Failure(f"the entry, {describe(entry)}, has no name or cannot take focus")
        poll(5, lambda: (program.entry_has_focus(), describe_all(program.focused())),
             "focus in the entry")
    if not program.entry_has_focus():
        # The rest is worth knowing too.
        program.focus_entry()
    check_tab_order(report, program)
    check_context_menus(report, program)

    program.type(TYPED)
    poll(10, lambda: ((t := program.entry_text()) == TYPED, t), "the typed text in the entry")
    program.shot("screen-reader-input")
    check_parser(report, program)
    check_ping(report, program)
    check_trace(report, program)
    program.shot("screen-reader-end")
    with report.part("the window closes and the program ends with 0"):
        program.close()


if __name__ == "__main__":
    run(check)
