#!/usr/bin/env python3
# Feeds the text view the lines that once lost characters at the pane's right edge or
# showed them wrongly, and takes a screenshot with the shared tool:
#   docs/screenshots/pane-text.py ../shared/tools/screenshot build/nerolith docs/screenshots/pane-text.png
import os, subprocess, sys, threading, time

from shots import pty, text_view_home

tool, binary, out = sys.argv[1:4]
home = text_view_home()
master, path = pty()

lines = [
    b"ADC:\t" + b"\t".join(b"%d" % (i * 3 % 10) for i in range(1, 25)) + b"\t|last\r\n",
    b"\\u65e5" * 38,                                        # 38 CJK characters
    b"emoji at the wraps: " + b"ab\\U0001F600" * 30,
    b"marks: " + b"cafe\\u0301 " * 10,
    b"Arabic: " + b"\\u0645\\u0631\\u062d\\u0628\\u0627 " * 8,
    b"controls: \x01\x07\x1b\x7f and a word longer than a row: " + b"x" * 150,
]

def feed():
    time.sleep(2.5)
    for line in lines:
        os.write(master, line)
        time.sleep(0.3)

threading.Thread(target=feed, daemon=True).start()
env = dict(os.environ, HOME_DIR=home, SCREEN="1280x800x24")
subprocess.run([tool, out, "6", binary, "--port", path, "--open"], env=env, check=True)
