#!/usr/bin/env python3
"""Reads the running window as a screen reader does, over AT-SPI.

Checks that every push button, toggle button, check box, combo box and slider the window
shows has a name with a letter in it (the main window, then with the settings open; combo
boxes also a worded label), that the graph is an image describing the current note, then
presses Start through its action interface and waits until Stop is showing in its place.

Usage: atspi_client.py APP_NAME LANG   (LANG: en or ja, the language the window was started in)
Exit code 0 when all holds; 1 with the reasons on standard error.
"""
import sys
import time

import pyatspi

CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_SLIDER,
}
WORDS = {
    "en": {"start": "Start", "stop": "Stop", "settings": "Settings", "close": "Close", "graph": "Pitch graph",
           "note": "Current note: "},
    "ja": {"start": "開始", "stop": "停止", "settings": "設定", "close": "閉じる", "graph": "ピッチグラフ",
           "note": "現在の音: "},
}


def find_app(name, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def controls(app):
    return [n for n in walk(app) if n.getRole() in CONTROL_ROLES and showing(n)]


def button(app, name):
    for n in walk(app):
        if n.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON) and n.name == name and showing(n):
            return n
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            return action.doAction(i)
    return action.doAction(0)


def wait_for(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and target.name:
                    return target.name
    return ""


def worded(text):
    return any(c.isalpha() for c in text or "")


def check_names(nodes, where, failures):
    for n in nodes:
        if not worded(n.name):
            failures.append(f"{where}: a {n.getRoleName()} without a worded name: {n.name!r}")
        # A selector's own name is its choice; screen readers name it by its label.
        if n.getRole() == pyatspi.ROLE_COMBO_BOX and not worded(labelled_by(n)):
            failures.append(f"{where}: the combo box {n.name!r} has no worded label")
    print(f"{where}: {len(nodes)} controls: " + ", ".join(
        f"{n.getRoleName()} {n.name!r}" + (f" labelled {labelled_by(n)!r}" if labelled_by(n) else "") for n in nodes))


def main():
    app_name, lang = sys.argv[1], sys.argv[2]
    words = WORDS[lang]
    failures = []
    app = find_app(app_name)
    if app is None:
        print(f"no application {app_name!r} on the accessibility bus", file=sys.stderr)
        return 1
    if not wait_for(lambda: button(app, words["start"])):
        print("no Start button showing", file=sys.stderr)
        return 1
    check_names(controls(app), "window", failures)
    graphs = [n for n in walk(app) if n.getRole() == pyatspi.ROLE_IMAGE and n.name == words["graph"]]
    if len(graphs) != 1 or not (graphs[0].description or "").startswith(words["note"]):
        failures.append("no image named " + repr(words["graph"]) + " describing the note: "
                        + repr([(g.name, g.description) for g in graphs]))
    else:
        print(f"graph: image {graphs[0].name!r}, description {graphs[0].description!r}")

    settings = button(app, words["settings"])
    if settings is None:
        failures.append("no settings button named " + words["settings"])
    else:
        press(settings)
        close = wait_for(lambda: button(app, words["close"]))
        if close is None:
            failures.append("the settings did not open")
        else:
            nodes = controls(app)
            roles = {n.getRole() for n in nodes}
            for role in (pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_CHECK_BOX):
                if role not in roles:
                    failures.append(f"settings: no {pyatspi.Role(role)} showing")
            check_names(nodes, "settings", failures)
            press(close)
            if not wait_for(lambda: button(app, words["close"]) is None):
                failures.append("the settings did not close")

    start = button(app, words["start"])
    press(start)
    stop = wait_for(lambda: button(app, words["stop"]), seconds=20.0)
    if stop is None:
        labels = [n.name for n in walk(app) if n.getRole() == pyatspi.ROLE_LABEL and n.name]
        failures.append("Stop never showed after pressing Start; labels: " + repr(labels))
    else:
        print(f"after Start: {stop.getRoleName()} {stop.name!r} showing; Start showing: {button(app, words['start']) is not None}")
        if button(app, words["start"]) is not None:
            failures.append("Start still showing while running")
        press(stop)

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
