#!/usr/bin/python3
"""Reads the running kavrel through the accessibility bus as a screen reader
does, and plays the keys a user presses with xdotool.

    read_aloud_check.py FOLDER_NAME EXPECTED.tsv

EXPECTED.tsv holds one line per document: the stored name, To, From and
Subject as `kvr list` prints them, tab-separated. Exits 1 naming the first
thing that does not read as it should.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def pump(seconds):
    """Runs the bus's events (and our listeners) for a while."""
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "80", *names], check=True)
    pump(0.6)


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def find(root, role=None, name=None, timeout=8.0):
    """The first object under root with this role (pyatspi name) and name."""
    end = time.time() + timeout
    while True:
        for node in walk(root):
            try:
                if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
                    return node
            except Exception:
                continue
        if time.time() > end:
            return None
        pump(0.2)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    end = time.time() + 20
    while time.time() < end:
        for app in desktop:
            if app is None:
                continue
            for window in app:
                if window is not None and window.name.startswith("Kavrel - "):
                    return app, window
        pump(0.3)
    return None, None


def dialog(app, caption):
    """The dialog now showing with this caption."""
    for _ in range(50):
        for window in app:
            if window is not None and window.name == caption and window.getState().contains(pyatspi.STATE_SHOWING):
                return window
        pump(0.2)
    return None


def related(node, kind):
    """The objects node has this relation to."""
    targets = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == kind:
            targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return targets


def opened(app, caption, *pressed):
    """Presses the keys and returns the dialog they open (None, noted, if none)."""
    keys(*pressed)
    box = dialog(app, caption)
    if box is None:
        fail(f"no {caption} dialog after {' '.join(pressed)}")
    return box


def labelled_by(node):
    return [target.name for target in related(node, pyatspi.RELATION_LABELLED_BY)]


def expect_labelled(box, role, name, where):
    """The object of this role in box is called name and labelled by it."""
    named = find(box, role=role, name=name, timeout=2)
    if named is None:
        fail(f"{where} is not called '{name}': " + str([(n.getRoleName(), n.name) for n in walk(box)]))
    elif labelled_by(named) != [name]:
        fail(f"{where} is labelled by {labelled_by(named)}")
    return named


def main():
    folder_name, expected_path = sys.argv[1], sys.argv[2]
    expected = [line.rstrip("\n").split("\t") for line in open(expected_path, encoding="cp1252") if line.strip()]

    app, frame = application()
    if frame is None:
        print("no Kavrel window on the accessibility bus", file=sys.stderr)
        return 1
    if frame.getRoleName() != "frame":
        fail(f"the main window is a '{frame.getRoleName()}', not a frame")
    if not frame.name.endswith(folder_name):
        fail(f"the main window is called '{frame.name}'")

    # The list: a table of the documents, its headings the columns shown.
    table = find(frame, role="table")
    if table is None:
        fail("the main window holds no table")
        return 1
    t = table.queryTable()
    headings = [t.getColumnHeader(c).name for c in range(t.nColumns)]
    print("headings:", headings)
    if headings != ["ID", "Name", "Size", "Date", "To", "From", "Subject"]:
        fail(f"the table's headings are {headings}")
    if t.nRows != len(expected):
        fail(f"the table has {t.nRows} rows for {len(expected)} documents")
    rows = []
    for r in range(t.nRows):
        rows.append([t.getAccessibleAt(r, c).name for c in range(t.nColumns)])
        print("row", r, rows[-1])
    for r, (name, to, sender, subject) in enumerate(expected[: t.nRows]):
        shown = rows[r]
        want = {"Name": name, "To": to, "From": sender, "Subject": subject}
        for heading, value in want.items():
            got = shown[headings.index(heading)] if heading in headings else None
            if got != value.strip():
                fail(f"row {r} reads '{got}' under {heading}, not '{value.strip()}'")

    # Down walks the index: the next row is selected and says so.
    events = []

    def heard(event):
        try:
            events.append((event.type, event.detail1, event.source.name, event.source.getIndexInParent()))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:selected", "focus:")
    subprocess.run(["xdotool", "search", "--name", "^Kavrel - ", "windowactivate", "--sync"], check=False)
    pump(0.5)
    keys("Home")
    events.clear()
    keys("Down")
    pump(1.0)
    chosen = [e for e in events if e[0] == "object:state-changed:selected" and e[1] == 1]
    chosen_rows = {t.getRowAtIndex(e[3]) for e in chosen}
    print("after Down:", chosen)
    if chosen_rows != {1}:
        fail(f"Down selected rows {sorted(chosen_rows)}, not row 1")
    if expected and len(expected) > 1 and expected[1][0].strip() not in [e[2] for e in chosen]:
        fail(f"the selection after Down does not name {expected[1][0].strip()}")
    if not t.isRowSelected(1) or t.isRowSelected(0):
        fail("after Down the table does not report row 1 alone as selected")
    unselected = [e for e in events if e[0] == "object:state-changed:selected" and e[1] == 0]
    if {t.getRowAtIndex(e[3]) for e in unselected} != {0}:
        fail(f"Down did not report row 0 as no longer selected: {unselected}")

    # New Folder: its name box is called by its label.
    box = opened(app, "New Folder", "alt+f", "n")
    if box is not None:
        expect_labelled(box, "text", "New Folder Name", "New Folder's edit")
        keys("Escape")

    # Open Folder: the name box is called by the label over it (which the
    # dialog sets to "Open Folder"), the directory line is labelled "Files
    # in", and Tab goes from the name box to the list below it.
    box = opened(app, "Open Folder", "alt+f", "o")
    if box is not None:
        expect_labelled(box, "text", "Open Folder", "Open Folder's name box")
        files_in = find(box, role="label", name="Files in", timeout=2)
        if files_in is None:
            fail("Open has no 'Files in' label")
        else:
            targets = related(files_in, pyatspi.RELATION_LABEL_FOR)
            if len(targets) != 1 or targets[0].getRoleName() != "label" or targets[0].name.strip() == "":
                fail(f"'Files in' labels {[(x.getRoleName(), x.name) for x in targets]}, not the directory line")
        ok_button = find(box, role="push button", name="Open", timeout=2)
        if ok_button is not None and "Files in" in labelled_by(ok_button):
            fail("the Open button is still labelled 'Files in'")
        events.clear()
        keys("Tab")
        focused = [e for e in events if e[0].startswith("focus")]
        listed = find(box, role="list", timeout=2)
        if listed is None:
            fail("Open has no list")
        elif not listed.getState().contains(pyatspi.STATE_FOCUSED) and not any(
                e[2] == listed.name for e in focused):
            fail(f"Tab from the name box did not reach the list: {focused}")
        keys("Escape")

    # Add: the name box (under "Open File &Name") is "Open File Name"; then a
    # file name and Enter, and the details dialog's To box is called "To".
    box = opened(app, "Add Document to Folder", "alt+a")
    if box is not None:
        expect_labelled(box, "text", "Open File Name", "Add's name box")
        listed = find(box, role="list", timeout=2)
        if listed is not None and listed.name == "Open File Name":
            fail("Add's file list is still called 'Open File Name'")
        # The label's mnemonic still leads to the next control in the
        # template, the list, though it names the box beside it.
        events.clear()
        keys("alt+n")
        focused = [e for e in events if e[0].startswith("focus")]
        if listed is None or not listed.getState().contains(pyatspi.STATE_FOCUSED):
            fail(f"Alt+N in Add did not go to the file list: {focused}")
        keys("shift+Tab")
        subprocess.run(["xdotool", "type", "--delay", "40", "extra.txt"], check=True)
        keys("Return")
        pump(1.0)
        details = None
        for _ in range(30):
            for window in app:
                if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                if find(window, role="text", name="Subject", timeout=0) is not None:
                    details = window
            if details:
                break
            pump(0.2)
        if details is None:
            fail("no details dialog after the file name")
        else:
            expect_labelled(details, "text", "To", "the details dialog's To box")
            value = find(details, role="label", name="Document ID", timeout=1)
            targets = [t.name for t in related(value, pyatspi.RELATION_LABEL_FOR)] if value else []
            if targets != [str(len(expected) + 1)]:
                fail(f"'Document ID' labels {targets}, not the next ID")
            keys("Escape")
        pump(0.5)
        if dialog(app, "Add Document to Folder"):
            keys("Escape")

    # Settings: the "Extract" check box under "Double Click" is in that group.
    box = opened(app, "Settings", "alt+f", "s")
    if box is not None:
        groups = {}
        for node in walk(box):
            if node.getRoleName() == "check box" and node.name == "Extract":
                groups[node.parent.name] = node.parent.getRoleName()
        print("Extract boxes in:", groups)
        if groups.get("Double Click") not in ("panel", "grouping"):
            fail(f"no 'Extract' check box inside a group called 'Double Click': {groups}")
        keys("Escape")

    pyatspi.Registry.deregisterEventListener(heard, "object:state-changed:selected", "focus:")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
