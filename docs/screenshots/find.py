#!/usr/bin/env python3
# The find bar in a hex view with timestamps: bursts of a framed protocol arrive, the bar
# looks for bytes that came split over two bursts, and the screenshot shows the count and
# the matches highlighted. Takes the screenshot with the shared tool (needs xdotool):
#   docs/screenshots/find.py ../shared/tools/screenshot build/nerolith docs/screenshots/find.png
import os, subprocess, sys, tempfile, time

from shots import find, run_driven, xdo

BURSTS = [b"\xAA\x55\x01\x10\x00\x2C\x3E", b"\xAA\x55\x02\x04\xDE\xAD", b"\xBE\xEF\x7A",
          b"\xAA\x55\x01\x10\x00\x2D\x41", b"\xAA\x55\x03\x00\x03",
          b"\xAA\x55\x02\x04\xDE\xAD\xBE\xEF\x91", b"\xAA\x55\x01\x10\x00\x2D\x44",
          b"\xAA\x55\x02\x04\x12\x34\x56\x78\x0C"]

def drive(binary, port, master):
    # Runs in the screenshot tool's display: the program, then what a user does in it.
    # In a folder of its own: a key that misses its widget may save a file where it runs.
    app = subprocess.Popen([binary, "--port", port, "--open"], cwd=tempfile.mkdtemp())
    time.sleep(2.5)
    window = xdo("search", "--onlyvisible", "--name", "^Nerolith on").split()[0]
    xdo("windowsize", window, "1100", "560")
    xdo("windowmove", window, "0", "0")
    time.sleep(0.5)
    geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell",
                                                    window).split())
    x, y = int(geometry["X"]), int(geometry["Y"])
    # The clock button in the header, then three rounds of bursts 100 ms apart, each its
    # own line.
    xdo("mousemove", str(x + 298), str(y + 17), "click", "1")
    time.sleep(0.3)
    for _ in range(3):
        for burst in BURSTS:
            os.write(master, burst)
            time.sleep(0.1)
    # From the pane's first line.
    find(x + 550, y + 50, "DE AD BE EF")
    xdo("key", "Return")
    app.wait()

if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    sys.exit(0)

# The window alone, as it was placed.
run_driven(__file__, 9, "1100x560+0+0")
