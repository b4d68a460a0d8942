#!/usr/bin/env python3
# The Plot dock with three series picked out of a free-form log: a board boots, then logs
# its sensor readings among other lines, as ESP-IDF programs do; the plot is shown from the
# View menu, and the mouse rests on it for the readout. Takes the screenshot with the
# shared tool (needs xdotool):
#   docs/screenshots/plot.py ../shared/tools/screenshot build/nerolith docs/screenshots/plot.png
import math, os, random, subprocess, sys, tempfile, time

BOOT = [b"ets Jun  8 2016 00:22:57\r\n", b"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\r\n",
        b"load:0x3fff0030,len:1344\r\n", b"entry 0x400805f0\r\n", b"I (29) boot: ESP-IDF v5.1.2 2nd stage bootloader\r\n",
        b"I (312) app: sensor ready\r\n"]

def log_lines():
    random.seed(7)
    ms = 400
    for i in range(420):
        ms += 100 + random.randint(0, 9)
        t = 23.5 + 1.8 * math.sin(i / 40) + random.gauss(0, 0.08)
        rh = 45 - 6 * math.sin(i / 55 + 1) + random.gauss(0, 0.3)
        yield b"I (%d) app: T=%.2fC RH=%.1f%%\r\n" % (ms, t, rh)
        if i % 5 == 0:
            rssi = -62 + 5 * math.sin(i / 17) + random.randint(-2, 2)
            yield b"I (%d) wifi: rssi: %d dBm\r\n" % (ms + 3, rssi)
        if i % 37 == 0:
            yield b"W (%d) wifi: beacon timeout, reconnecting\r\n" % (ms + 5)

def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout

def drive(binary, port, master):
    # Runs in the screenshot tool's display: the program, then what a user does in it.
    app = subprocess.Popen([binary, "--port", port, "--open"], cwd=tempfile.mkdtemp())
    time.sleep(2.5)
    window = xdo("search", "--onlyvisible", "--name", "^Nerolith on").split()[0]
    xdo("windowsize", window, "1100", "700")
    xdo("windowmove", window, "0", "0")
    time.sleep(0.5)
    for line in BOOT:
        os.write(master, line)
    time.sleep(0.3)
    geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", window).split())
    x, y = int(geometry["X"]), int(geometry["Y"])
    # The menu button in the header, its View submenu, and the last entry there: Plot.
    xdo("mousemove", str(x + 411), str(y + 17), "click", "1")
    time.sleep(0.4)
    xdo("key", "v")
    time.sleep(0.3)
    xdo("key", "Up", "Return")
    time.sleep(0.5)
    for line in log_lines():
        os.write(master, line)
        time.sleep(0.004)
    # The mouse on the plot, towards its right.
    xdo("mousemove", str(x + 800), str(y + 560))
    app.wait()

if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    sys.exit(0)

tool, binary, out = sys.argv[1:4]
binary = os.path.abspath(binary)
home = tempfile.mkdtemp()
os.makedirs(os.path.join(home, ".nerolith"))
with open(os.path.join(home, ".nerolith", "Nerolith.xml"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Nerolith><GUISettings><View>'
            '<ReceiveView>Ascii</ReceiveView></View></GUISettings></Nerolith>\n')
master, slave = os.openpty()
port = os.ttyname(slave)
os.close(slave)
env = dict(os.environ, SCREEN="1280x800x24", HOME_DIR=home)
subprocess.run([tool, out, "11", sys.executable, os.path.abspath(__file__), "--drive",
                binary, port, str(master)], env=env, pass_fds=(master,), check=True)
# The window alone, as it was placed.
subprocess.run(["convert", out, "-crop", "1100x700+0+0", "+repage", out], check=True)
