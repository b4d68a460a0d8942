#!/usr/bin/env python3
# The narrowest window while a capture with a long file name runs and the find bar is
# open: nothing may lie outside the window, the status text is shortened (its tooltip has
# the whole path), and the find bar takes two rows. Takes the screenshot with the shared
# tool (needs xdotool):
#   docs/screenshots/narrowest-capture-find.py ../shared/tools/screenshot build/nerolith docs/screenshots/narrowest-capture-find.png
import os, subprocess, sys, tempfile, time

from shots import find, run_driven, xdo

def drive(binary, port, master):
    folder = tempfile.mkdtemp()
    capture = os.path.join(folder, "c" * 123 + ".log")   # a name of 127 characters
    app = subprocess.Popen([binary, "--port", port, "--open", "--capture", capture],
                           cwd=folder)
    time.sleep(2.5)
    window = xdo("search", "--onlyvisible", "--name", "^Nerolith on").split()[0]
    xdo("windowmove", window, "0", "0")
    time.sleep(0.3)
    for k in range(6):
        os.write(master, b"\x31\x32\x33\xDE\xAD\xBE\xEF" + bytes([k]))
        time.sleep(0.1)
    geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell",
                                                    window).split())
    x, y = int(geometry["X"]), int(geometry["Y"])
    w, h = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    # The size grip in the bottom-right corner, dragged far to the left.
    xdo("mousemove", str(x + w - 5), str(y + h - 5), "mousedown", "1")
    time.sleep(0.2)
    for _ in range(10):
        xdo("mousemove_relative", "--", "-100", "0")
        time.sleep(0.05)
    xdo("mouseup", "1")
    time.sleep(0.3)
    find(x + 60, y + 120, "DE AD BE EF")
    xdo("mousemove", "900", "700")
    app.wait()

if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    sys.exit(0)

# The window alone, with a margin that shows nothing lies beyond its edge.
run_driven(__file__, 9, "760x640+0+0")
