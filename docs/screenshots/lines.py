#!/usr/bin/env python3
# Lines where the device ends them, in two screenshots taken with the shared tool (needs
# xdotool):
#   docs/screenshots/lines.py dump ../shared/tools/screenshot build/nerolith docs/screenshots/hex-dump.png
#   docs/screenshots/lines.py send ../shared/tools/screenshot build/nerolith docs/screenshots/since-last-send.png
# "dump": the Hex Dump view with timestamps, a framed protocol's frames cut where they end
# (at 03 02): offsets, pairs and ASCII, CR LF and high bytes included. "send": the text view cut at line feeds, stamped Since Last Send; the device
# answers each command 25 ms after it, so each reply shows how long the device took.
import os, subprocess, sys, tempfile, threading, time

FRAMES = [b"\x02\x10\x00\x2C\x3E\x80\xFF\x03\x02", b"\x02\x11temp=21.5 hum=40\r\n\x03\x02",
          b"\x02\x12" + bytes(range(0x30, 0x4C)) + b"\x0D\x0A\x7F\xFE\x03\x02", b"\x02\x13\x00\x03\x02"]
COMMANDS = ["AT", "AT+GMR", "AT+CWMODE?", "AT+RST"]
REPLIES = {"AT": [b"OK\r\n"], "AT+GMR": [b"AT version:2.2.0\r\n", b"SDK version:v3.4\r\n", b"OK\r\n"],
           "AT+CWMODE?": [b"+CWMODE:1\r\n", b"OK\r\n"], "AT+RST": [b"OK\r\n", b"ready\r\n"]}


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout


def device(master, stop):
    # Answers each command line 25 ms after it came, a reply line a few ms apart.
    pending = b""
    while not stop.is_set():
        try:
            pending += os.read(master, 256)
        except OSError:
            return
        while b"\r" in pending:
            command, pending = pending.split(b"\r", 1)
            pending = pending.lstrip(b"\n")
            time.sleep(0.025)
            for i, line in enumerate(REPLIES.get(command.decode(errors="replace"), [b"ERROR\r\n"])):
                if i:
                    time.sleep(0.004 if command != b"AT+RST" else 0.350)
                os.write(master, line)


def drive(mode, binary, port, master):
    args = [binary, "--port", port, "--baud", "115200", "--open"]
    if mode == "dump":
        args += ["--view", "dump", "--new-line-at", "bytes:0302", "--timestamp", "time"]
    else:
        args += ["--view", "ascii", "--new-line-at", "lf", "--timestamp", "send"]
    # In a folder of its own: a key that misses its widget may save a file where it runs.
    app = subprocess.Popen(args, cwd=tempfile.mkdtemp())
    time.sleep(2.5)
    window = xdo("search", "--onlyvisible", "--name", "^Nerolith on").split()[0]
    xdo("windowsize", window, "1280", "600")
    xdo("windowmove", window, "0", "0")
    time.sleep(0.5)
    geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell",
                                                    window).split())
    x, y, h = int(geometry["X"]), int(geometry["Y"]), int(geometry["HEIGHT"])
    if mode == "dump":
        for _ in range(2):
            for frame in FRAMES:
                os.write(master, frame)
                time.sleep(0.15)
    else:
        stop = threading.Event()
        threading.Thread(target=device, args=(master, stop), daemon=True).start()
        os.write(master, b"boot: esp-at ready\r\n")
        time.sleep(0.3)
        # ASC, then the send box: text with a CR after it.
        xdo("mousemove", str(x + 927), str(y + h - 107), "click", "1")
        xdo("mousemove", str(x + 1095), str(y + h - 60), "click", "1")
        for command in COMMANDS:
            xdo("key", "ctrl+a")
            xdo("type", "--delay", "20", command)
            xdo("key", "ctrl+Return")
            time.sleep(0.8)
    app.wait()


if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    sys.exit(0)

mode, tool, binary, out = sys.argv[1:5]
binary = os.path.abspath(binary)
master, slave = os.openpty()
port = os.ttyname(slave)
os.close(slave)
home = tempfile.mkdtemp()
if mode == "send":
    # Text sends with a CR after them, as the device wants its commands.
    os.makedirs(os.path.join(home, ".nerolith"))
    with open(os.path.join(home, ".nerolith", "Nerolith.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Nerolith>\n  <Contents>\n    <Send>\n'
                '      <Value>AT</Value>\n      <LineEnding>CR</LineEnding>\n    </Send>\n'
                '  </Contents>\n</Nerolith>\n')
env = dict(os.environ, SCREEN="1280x800x24", HOME_DIR=home)
subprocess.run([tool, out, "12" if mode == "send" else "7", sys.executable,
                os.path.abspath(__file__), "--drive", mode, binary, port, str(master)],
               env=env, pass_fds=(master,), check=True)
# The window alone, as it was placed.
subprocess.run(["convert", out, "-crop", "1280x600+0+0", "+repage", out], check=True)
