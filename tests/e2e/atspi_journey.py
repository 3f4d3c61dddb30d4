#!/usr/bin/python3
"""The portal through AT-SPI, as a screen reader's user meets it.

Run by accessibility_e2e_test.cpp with the app's session bus and display in its environment:

  atspi_journey.py sign-in   the sign-in page's tree, focus events as the Tab key (xdotool)
                             and assistive technology move the focus, signing in through the
                             text and action interfaces alone, and the dashboard's heading
  atspi_journey.py controls  signs in the same way, follows the dashboard's link to a page with
                             a checkbox through AT-SPI; a click on the checkbox (xdotool) and
                             then a press through AT-SPI each change its state in the tree; the
                             window's Back button (AT-SPI) returns to the dashboard, an
                             option of the leave form's select is picked through AT-SPI, a
                             frame of another site shows its nodes where it is and takes a
                             press, and a window a link opens shows its page's tree

Every wait polls with a deadline. Prints what it checks; exits non-zero on the first failure.
"""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "digital.tavrin.Portal"
events = []


def pump(seconds=0.0):
    """Lets the event listeners run for a moment."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def fail(message):
    print("FAIL: " + message, flush=True)
    try:
        print("the app's tree:", flush=True)
        print_tree(app(), 0)
    except Exception as error:
        print(f"(not readable: {error})", flush=True)
    sys.exit(1)


def print_tree(accessible, depth):
    if accessible is None or depth > 12:
        return
    print("  " * depth + f"[{accessible.getRoleName()}] {accessible.name!r}", flush=True)
    for child in list(accessible)[:40]:
        print_tree(child, depth + 1)


def app():
    for candidate in pyatspi.Registry.getDesktop(0):
        if candidate is not None and candidate.name == APP_NAME:
            return candidate
    return None


def find(role, name, timeout):
    """The first accessible of `role` named `name` in the app, polling until `timeout`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            root = app()
            if root is not None:
                found = pyatspi.findDescendant(
                    root, lambda a: a.getRoleName() == role and a.name == name)
                if found is not None:
                    return found
        except Exception:  # a node that went while being read: ask again
            pass
        pump(0.1)
    fail(f"no {role} named {name!r} within {timeout} s")


def wait_for(what, check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pump(0.05)
        try:
            if check():
                return
        except Exception:
            pass
    fail(what)


def states(accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def focus_events():
    return [name for kind, name, on in events if kind == "object:state-changed:focused" and on]


def on_event(event):
    try:
        events.append((event.type, event.source.name, event.detail1))
    except Exception:
        pass


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def sign_in_page(started):
    heading = find("heading", "Sign in", 60)
    username = find("text", "Username", 10)
    password = find("text", "Password", 10)
    button = find("push button", "Sign in", 10)
    print(f"sign-in page in the tree {time.monotonic() - started:.1f} s after start", flush=True)
    return heading, username, password, button


def sign_in(username, password, button):
    """Fills the form through the text interfaces and presses the button through its action."""
    username.queryEditableText().setTextContents("demo")
    password.queryEditableText().setTextContents("demo123")
    wait_for("the username field does not read demo",
             lambda: username.queryText().getText(0, -1) == "demo", 10)
    wait_for("the password field stayed empty",
             lambda: password.queryText().characterCount == len("demo123"), 10)
    press(button)


def press(accessible):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"{accessible.name!r} offers {names}")
    action.doAction(names.index("Press"))


def sign_in_journey():
    started = time.monotonic()
    heading, username, password, button = sign_in_page(started)
    if "editable" not in states(username) or "focusable" not in states(username):
        fail(f"the username field is {sorted(states(username))}")
    if username.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width <= 0:
        fail("the username field has no bounds")
    if heading.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y >= \
            username.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y:
        fail("the heading is not above the field")

    # The app's own controls: named, and never in the keyboard's way.
    for name in ("Back", "Reload"):
        control = find("push button", name, 5)
        if "focusable" in states(control):
            fail(f"the {name} button takes focus")
    find("heading", "Tavrin Digital HRMS Portal", 5)

    # The page's autofocus is on the username field; the Tab key moves the focus through the
    # form in order, and assistive technology back to the first field.
    wait_for("the username field does not have the focus",
             lambda: "focused" in states(username), 10)
    events.clear()
    for expected in ("Password", "Sign in"):
        xdotool("key", "Tab")
        wait_for(f"Tab did not move the focus to {expected!r}: {focus_events()}",
                 lambda: focus_events()[-1:] == [expected], 10)
    username.queryComponent().grabFocus()
    wait_for(f"no focus event for the username field: {focus_events()}",
             lambda: focus_events()[-1:] == ["Username"], 10)
    print(f"focus events: {focus_events()}", flush=True)

    # The caret: read from the page, moved through AT-SPI and by the keyboard.
    username.queryEditableText().setTextContents("demo")
    text = username.queryText()
    wait_for(f"the caret is not after the text: {text.caretOffset}",
             lambda: text.caretOffset == 4, 10)
    text.setCaretOffset(1)
    wait_for(f"the caret did not move to 1: {text.caretOffset}", lambda: text.caretOffset == 1, 10)
    xdotool("key", "End")
    wait_for(f"End did not move the caret to the end: {text.caretOffset}",
             lambda: text.caretOffset == 4, 10)
    text.addSelection(0, 2)
    wait_for("the selection did not reach the page",
             lambda: text.getNSelections() == 1 and text.getSelection(0) == (0, 2), 10)
    print("caret and selection followed", flush=True)

    events.clear()
    sign_in(username, password, button)
    if not any(kind.startswith("object:text-changed") and name == "Password"
               for kind, name, _ in events):
        fail(f"no text-changed event for the password field: {events}")
    find("heading", "Dashboard", 30)
    print(f"dashboard in the tree {time.monotonic() - started:.1f} s after start", flush=True)


def controls_journey():
    started = time.monotonic()
    _, username, password, button = sign_in_page(started)
    sign_in(username, password, button)
    press(find("link", "Dialogs", 30))
    box = find("check box", "Warn me before I leave this page", 30)
    if "checked" in states(box):
        fail("the checkbox starts checked")
    events.clear()
    extents = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        fail("the checkbox has no bounds")
    xdotool("mousemove", str(extents.x + extents.width // 2),
            str(extents.y + extents.height // 2), "click", "1")
    wait_for("a click did not check the checkbox", lambda: "checked" in states(box), 10)
    wait_for("no event for the checkbox's state",
             lambda: ("object:state-changed:checked", box.name, 1) in events, 5)
    press(box)
    wait_for("a press through AT-SPI did not uncheck the checkbox",
             lambda: "checked" not in states(box), 10)
    print(f"checkbox toggled both ways {time.monotonic() - started:.1f} s after start",
          flush=True)

    press(find("push button", "Back", 5))
    press(find("link", "Request leave", 30))
    find("combo box", "Type of leave", 30)
    sick = find("list item", "Sick leave", 10)
    annual = find("list item", "Annual leave", 10)
    if "selected" not in states(annual) or "selected" in states(sick):
        fail("the leave form does not start on annual leave")
    press(sick)
    wait_for("picking sick leave did not select it",
             lambda: "selected" in states(sick) and "selected" not in states(annual), 10)
    print(f"option picked {time.monotonic() - started:.1f} s after start", flush=True)

    # A window the page opens has its page's tree too.
    press(find("push button", "Back", 5))
    press(find("link", "Links and windows", 30))
    # The dashboard links to the handbook too: its own page first.
    page_heading = find("heading", "Links and windows", 30)
    # Its frame of another site (a browser target of its own): its nodes are in the page's tree
    # below the page's heading, and a press reaches the frame.
    frame_heading = find("heading", "Partner news", 30)
    above = page_heading.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    within = frame_heading.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if within.width <= 0 or within.y <= above.y + above.height or abs(within.x - above.x) > 60:
        fail(f"the frame's heading is not where the frame is: {within} (page's heading {above})")
    press(find("push button", "Say hello", 10))
    find("push button", "Said hello", 10)
    print(f"the frame of another site is in the tree and pressed "
          f"{time.monotonic() - started:.1f} s after start", flush=True)
    press(find("link", "Company handbook", 30))
    wait_for("no second window", lambda: app().childCount >= 2, 20)
    heading = find("heading", "Company handbook", 30)
    window = heading
    while window.parent is not None and window.parent.getRoleName() != "application":
        window = window.parent
    if window.name == "Tavrin Digital HRMS Portal":
        fail("the handbook's heading is in the main window")
    print(f"the child window {window.name!r} shows its page's tree "
          f"{time.monotonic() - started:.1f} s after start", flush=True)


def main():
    pyatspi.Registry.registerEventListener(
        on_event, "object:state-changed:focused", "object:state-changed:checked",
        "object:text-changed")
    journeys = {"sign-in": sign_in_journey, "controls": controls_journey}
    if len(sys.argv) != 2 or sys.argv[1] not in journeys:
        fail(f"usage: {sys.argv[0]} {'|'.join(journeys)}")
    journeys[sys.argv[1]]()
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
