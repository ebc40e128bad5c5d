#!/usr/bin/env python3
"""Prints the name, role and value of every element of the accessibility probe's window as
AT-SPI sees them, one "role|name|value" line each, waiting up to a few seconds for the
application to appear on the accessibility bus."""
import sys
import time

import pyatspi


def walk(node, depth=0):
    try:
        role = node.getRoleName()
        name = node.name or ""
        value = ""
        try:
            value = str(node.queryValue().currentValue)
        except NotImplementedError:
            pass
        print(f"{role}|{name}|{value}")
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    except Exception as error:  # an element that went away mid-walk
        print(f"error|{error}|", file=sys.stderr)


deadline = time.monotonic() + float(sys.argv[1] if len(sys.argv) > 1 else 8)
while time.monotonic() < deadline:
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "a11y_window":
            walk(app)
            sys.exit(0)
    time.sleep(0.2)
print("the probe never appeared on the accessibility bus", file=sys.stderr)
sys.exit(1)
