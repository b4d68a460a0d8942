#!/usr/bin/env python3
# Right-to-left lines in the text view, wrapped: each row keeps its line's direction and
# lies at the right, also the rows that begin with Latin letters or digits, so that read
# from the right the words come in their order; a left-to-right line beside them for
# comparison. Takes the screenshot with the shared tool:
#   docs/screenshots/pane-rtl.py ../shared/tools/screenshot build/nerolith docs/screenshots/pane-rtl.png
import os, subprocess, sys, threading, time

from shots import pty, text_view_home

tool, binary, out = sys.argv[1:4]
home = text_view_home()
master, path = pty()

def escaped(text):
    # The text view reads \uXXXX escapes, so the bytes on the line stay ASCII.
    return "".join(c if ord(c) < 128 else "\\u%04x" % ord(c) for c in text).encode()

lines = [
    "\u05d7\u05d9\u05d9\u05e9\u05df \u05d8\u05de\u05e4\u05e8\u05d8\u05d5\u05e8\u05d4 "
    "sensor 1023 OK \u05e7\u05e8\u05d9\u05d0\u05d4 23.51 \u05de\u05e2\u05dc\u05d5\u05ea "
    "RH 45% \u05dc\u05d7\u05e5 1013.25 hPa \u05ea\u05e7\u05d9\u05df",
    "\u0627\u0644\u062d\u0631\u0627\u0631\u0629 23.51 C \u0648 RH 45% "
    "\u0627\u0644\u0636\u063a\u0637 1013 hPa \u0627\u0644\u062c\u0647\u0627\u0632 "
    "sensor-07 \u062c\u0627\u0647\u0632",
    "T=23.51C\tRH=45.2%\tP=1013.25hPa GET/api/v1/sensors/0001/readings?from=2024-01-01",
]

def feed():
    time.sleep(2.5)
    for line in lines:
        os.write(master, escaped(line if line.startswith("T=") else line + " " + line))
        time.sleep(0.3)

threading.Thread(target=feed, daemon=True).start()
env = dict(os.environ, HOME_DIR=home, SCREEN="1280x800x24")
subprocess.run([tool, out, "6", binary, "--port", path, "--open"], env=env, check=True)
# The window alone.
subprocess.run(["convert", out, "-trim", "+repage", out], check=True)
