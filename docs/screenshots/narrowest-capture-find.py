#!/usr/bin/env python3
# The narrowest window while a capture with a long file name runs and the find bar is
# open: nothing may lie outside the window, the status text is shortened (its tooltip has
# the whole path), and the find bar takes two rows. Takes the screenshot with the shared
# tool (needs xdotool):
#   docs/screenshots/narrowest-capture-find.py ../shared/tools/screenshot build/nerolith docs/screenshots/narrowest-capture-find.png
import os, subprocess, sys, tempfile, time

def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout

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
    # A click into the pane gives the window the keyboard.
    xdo("mousemove", str(x + 60), str(y + 120), "click", "1")
    time.sleep(0.2)
    xdo("key", "ctrl+f")
    time.sleep(0.3)
    xdo("type", "--delay", "50", "DE AD BE EF")
    time.sleep(0.5)
    xdo("mousemove", "900", "700")
    app.wait()

if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    sys.exit(0)

tool, binary, out = sys.argv[1:4]
binary = os.path.abspath(binary)
master, slave = os.openpty()
port = os.ttyname(slave)
os.close(slave)
env = dict(os.environ, SCREEN="1280x800x24")
subprocess.run([tool, out, "9", sys.executable, os.path.abspath(__file__), "--drive",
                binary, port, str(master)], env=env, pass_fds=(master,), check=True)
# The window alone, with a margin that shows nothing lies beyond its edge.
subprocess.run(["convert", out, "-crop", "760x640+0+0", "+repage", out], check=True)
