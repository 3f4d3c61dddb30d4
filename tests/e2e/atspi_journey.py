#!/usr/bin/python3
"""The sign-in journey through AT-SPI alone, as a screen reader's user would make it.

Run by accessibility_e2e_test.cpp with the app's session bus and display in its environment.
Reads the app's accessible tree, follows focus events, fills the sign-in form through the text
interfaces, presses the button through the action interface and waits for the dashboard. Every
wait polls with a deadline. Prints what it checks; exits non-zero on the first failure.
"""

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
    sys.exit(1)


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


def main():
    started = time.monotonic()
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")

    # The sign-in page, as the engine describes it.
    heading = find("heading", "Sign in", 60)
    username = find("text", "Username", 10)
    password = find("text", "Password", 10)
    button = find("push button", "Sign in", 10)
    print(f"sign-in page in the tree {time.monotonic() - started:.1f} s after start", flush=True)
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

    # The page's autofocus is on the username field; focus then moves through the form in
    # order with the Tab key (argv[1:], a command that presses it) when one is given, else by
    # assistive technology, and back to the first field by assistive technology.
    wait_for("the username field does not have the focus",
             lambda: "focused" in states(username), 10)
    events.clear()
    if len(sys.argv) > 1:
        import subprocess
        for expected in ("Password", "Sign in"):
            subprocess.run(sys.argv[1:], check=True)
            wait_for(f"Tab did not move the focus to {expected!r}: {focus_events()}",
                     lambda: focus_events()[-1:] == [expected], 10)
    else:
        password.queryComponent().grabFocus()
        wait_for("no focus event for the password field",
                 lambda: focus_events()[-1:] == ["Password"], 10)
    username.queryComponent().grabFocus()
    wait_for(f"no focus event for the username field: {focus_events()}",
             lambda: focus_events()[-1:] == ["Username"], 10)
    print(f"focus events: {focus_events()}", flush=True)

    # Sign in through the text and action interfaces.
    username.queryEditableText().setTextContents("demo")
    password.queryEditableText().setTextContents("demo123")
    wait_for("the username field does not read demo",
             lambda: username.queryText().getText(0, -1) == "demo", 10)
    wait_for("the password field stayed empty",
             lambda: password.queryText().characterCount == len("demo123"), 10)
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"the button offers {names}")
    action.doAction(names.index("Press"))

    find("heading", "Dashboard", 30)
    print(f"dashboard in the tree {time.monotonic() - started:.1f} s after start", flush=True)
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
