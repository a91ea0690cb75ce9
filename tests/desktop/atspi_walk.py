#!/usr/bin/python3
"""Walks the accessibility (AT-SPI) tree of a running program's windows and names every
interactive control that a screen reader could not name.
    atspi_walk.py PID [WINDOW_TITLE]
Waits (at most 20 s) until the program shows a window on the accessibility bus; with
WINDOW_TITLE only that window is walked. Exits 1 when a control has no name, 3 when the
program never appeared there."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

R = Atspi.Role
# What a user operates; list items and table cells are named by what they show.
INTERACTIVE = {
    R.PUSH_BUTTON, R.TOGGLE_BUTTON, R.CHECK_BOX, R.RADIO_BUTTON, R.COMBO_BOX, R.TEXT,
    R.PASSWORD_TEXT, R.ENTRY, R.SPIN_BUTTON, R.SLIDER, R.LIST, R.LIST_BOX, R.TABLE, R.TREE,
    R.TREE_TABLE, R.PAGE_TAB, R.PROGRESS_BAR, R.DIAL, R.DATE_EDITOR, R.TOOL_BAR,
}
NOT_WINDOWS = {R.FILLER, R.UNKNOWN}


def windows_of(pid, title):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        found = []
        for j in range(app.get_child_count()):
            w = app.get_child_at_index(j)
            if w is not None and (title is None or w.get_name() == title):
                found.append(w)
        return found
    return []


def walk(node, path, problems, depth=0):
    if node is None or depth > 60:
        return
    try:
        role = node.get_role()
        name = node.get_name() or ""
    except Exception:
        return
    here = path + [f"{node.get_role_name()}" + (f" '{name}'" if name else "")]
    if role in INTERACTIVE and not name.strip():
        problems.append(" > ".join(here))
    if role in (R.LIST, R.TABLE, R.TREE, R.TREE_TABLE, R.COMBO_BOX):
        return  # their rows are content, named by what they show
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), here, problems, depth + 1)


def main():
    pid = int(sys.argv[1])
    title = sys.argv[2] if len(sys.argv) > 2 else None
    deadline = time.monotonic() + 20
    windows = []
    while time.monotonic() < deadline:
        windows = windows_of(pid, title)
        if windows and all(w.get_child_count() > 0 for w in windows):
            break
        time.sleep(0.2)
    if not windows:
        print(f"no window of process {pid} on the accessibility bus")
        return 3
    problems = []
    for w in windows:
        if w.get_role() in NOT_WINDOWS:
            problems.append(f"window '{w.get_name()}' has the role {w.get_role_name()}")
        walk(w, [], problems)
    for p in problems:
        print(f"unnamed: {p}")
    print(f"walked {len(windows)} window(s): " + ", ".join(repr(w.get_name()) for w in windows))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
