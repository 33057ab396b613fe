#!/usr/bin/python3
"""Reads the window of a running zelk-suite through AT-SPI, as a screen reader does, and checks
that it is there and that every control says what it is.

  screen_reader.py SECTION LANGUAGE [--print]

Exits 0 when the tree holds the window and its controls, each interactive one with a name; prints
what is wrong otherwise (and the tree with --print)."""
import sys
import time

import pyatspi

# The roles a user acts on: each must have a name.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_LINK, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_PAGE_TAB,
}


def find_application(name, timeout):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.2)
    return None


def walk(node, depth=0, out=None):
    out = [] if out is None else out
    for child in node:
        if child is None:
            continue
        out.append((depth, child))
        walk(child, depth + 1, out)
    return out


def main():
    section, language = sys.argv[1], sys.argv[2]
    show = "--print" in sys.argv
    app = find_application("ZELK Suite", 60)
    if app is None:
        print(f"{section}/{language}: no application 'ZELK Suite' with a window on the bus")
        return 1
    # The screen is built once the window shows: wait until its controls are there.
    nodes = []
    end = time.time() + 30
    while time.time() < end:
        nodes = walk(app)
        if sum(1 for _, n in nodes if n.getRole() in INTERACTIVE) >= 3:
            break
        time.sleep(0.3)
    problems = []
    frames = [n for _, n in nodes if n.getRole() == pyatspi.ROLE_FRAME]
    if not frames or frames[0].name != "ZELK Suite":
        problems.append("no frame named 'ZELK Suite'")
    interactive = [n for _, n in nodes if n.getRole() in INTERACTIVE]
    if len(interactive) < 3:
        problems.append(f"only {len(interactive)} interactive objects")
    for node in interactive:
        if node.getState().contains(pyatspi.STATE_SHOWING) and not node.name.strip():
            problems.append(f"a {node.getRoleName()} without a name")
    if show or problems:
        for depth, node in nodes:
            if node.name or node.getRole() in INTERACTIVE:
                print("  " * depth + f"{node.getRoleName()}: {node.name!r}")
    for problem in problems:
        print(f"{section}/{language}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
