"""The ping grid's reply and loss texts against the grid's background, in
both palettes (switched by keyboard), inside the test network: each must
reach a WCAG 2.x contrast ratio of at least 4.5 (normal text, level AA).

∞ PING runs against an answering host (192.0.2.1) and a silent one
(192.0.2.202). In a screenshot, a cell's text colour is the most saturated
colour of its hue below the toolbar: the edges of the glyphs are blends of
it with the background, always less saturated. The background is the
commonest colour around those pixels. Screenshots are kept in OUT_DIR as
contrast-dark.png and contrast-light.png.
"""

from desktop import Program, describe_all, log, poll, run

TYPED = "192.0.2.1 192.0.2.202"
TOOLBAR_HEIGHT = 34
MINIMUM = 4.5
# Fewer pixels of a colour than this are a stray blend, not a glyph's core.
MIN_PIXELS = 4


def linear(channel):
    c = channel / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def luminance(colour):
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def hue_of(colour):
    """'reply' for a green, 'loss' for a red, else None."""
    r, g, b = colour
    if max(colour) - min(colour) < 40:
        return None
    if g > r and g > b:
        return "reply"
    if r > g and r > b:
        return "loss"
    return None


def text_colour(counts, hue):
    """The most saturated colour of the hue (the commonest among equals)."""
    candidates = [(max(c) - min(c), n, c) for c, n in counts.items()
                  if n >= MIN_PIXELS and hue_of(c) == hue]
    return max(candidates)[2] if candidates else None


def background_around(image, colour):
    """The commonest colour in the box around every pixel of `colour`."""
    xs, ys = [], []
    for y in range(TOOLBAR_HEIGHT, image.height):
        row = image.data[3 * y * image.width:3 * (y + 1) * image.width]
        for x in range(image.width):
            if tuple(row[3 * x:3 * x + 3]) == colour:
                xs.append(x)
                ys.append(y)
    counts = image.colours(min(xs) - 3, min(ys) - 3, max(xs) + 4, max(ys) + 4)
    return max((n, c) for c, n in counts.items() if c != colour)[1]


def measure(image):
    """{'reply': (text, background, ratio), 'loss': ...} for the hues found."""
    counts = image.colours(top=TOOLBAR_HEIGHT)
    found = {}
    for hue in ("reply", "loss"):
        colour = text_colour(counts, hue)
        if colour is not None:
            background = background_around(image, colour)
            found[hue] = (colour, background, contrast(colour, background))
    return found


def check_palette(report, program, name, shortcut, dark):
    with report.part(f"{name} palette: reply and loss texts at a contrast of {MINIMUM} or more"):
        program.shortcut(shortcut)
        seen = {}

        def readable():
            image = program.shot(f"contrast-{name}")
            window = image.pixel(490, 530)  # under the grids: the window's background
            if (luminance(window) < 0.5) != dark:
                return False, f"the window's background is {window}"
            seen.clear()
            seen.update(measure(image))
            ok = set(seen) == {"reply", "loss"} and all(r >= MINIMUM for _, _, r in seen.values())
            return ok, {hue: f"{t} on {b}: {r:.2f}" for hue, (t, b, r) in seen.items()}

        # Until the cells are drawn in the palette's colours, for at most
        # 20 s: a loss shows only after the probe's timeout.
        try:
            poll(20, readable, "both texts readable", 0.5)
        finally:
            for hue in ("reply", "loss"):
                if hue in seen:
                    text, background, ratio = seen[hue]
                    log(f"  {name} {hue}: text {text} on {background}, contrast {ratio:.2f}")
                else:
                    log(f"  {name} {hue}: no cell of that colour found")


def check(report, binary, close_window, out):
    program = Program(binary, close_window, out, "contrast")
    if not program.entry_has_focus():
        log(f"focus is on {describe_all(program.focused())}, not in the entry")
        program.focus_entry()
    program.type(TYPED)
    poll(10, lambda: ((t := program.entry_text()) == TYPED, t), "the typed targets in the entry")
    program.shortcut("Ctrl+4")
    poll(30, lambda: ("STOP/BACK" in (b := program.buttons_shown()), b),
         "∞ PING's result bar after Ctrl+4")
    check_palette(report, program, "dark", "Ctrl+Shift+D", dark=True)
    check_palette(report, program, "light", "Ctrl+Shift+L", dark=False)
    with report.part("the window closes and the program ends with 0"):
        program.close()


if __name__ == "__main__":
    run(check)
