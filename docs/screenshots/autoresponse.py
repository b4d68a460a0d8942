#!/usr/bin/env python3
# The Auto Response window over a board's console: a boot that asks to stop autoboot, a
# login prompt, a modem's AT command and a binary frame, each answered by a rule, and the
# Fired column counting them. Takes the screenshot with the shared tool (needs xdotool):
#   docs/screenshots/autoresponse.py ../shared/tools/screenshot build/nerolith docs/screenshots/autoresponse.png
import os, subprocess, sys, tempfile, time

RULES = """Enabled,Match As,Match,Response As,Response,Delay ms,Times
on,A,Hit any key to stop autoboot,AS,\\n,0,once
on,A,login: ,AS,root\\r,200,once
on,A,Password: ,QS,1,100,once
on,RE,AT\\+\\w+\\r,AS,\\r\\nOK\\r\\n,0,every
on,H,02 10 03,H,06,20,every
off,AS,ERROR\\r\\n,AS,AT+RESET\\r,500,3
on,H,02 zz,H,15,0,every
"""

DEVICE = [b"U-Boot 2023.04 (Jan 12 2024)\r\nDRAM:  512 MiB\r\nHit any key to stop autoboot:  3",
          b"\r\n=> ", b"\r\nbuildroot login: ", b"\r\nPassword: ",
          b"\r\n# ", b"AT+CSQ\r", b"\x02\x10\x03", b"AT+GMR\r", b"\x02\x10\x03"]

def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout

def drive(binary, port, master):
    app = subprocess.Popen([binary, "--port", port, "--baud", "115200", "--open"],
                           cwd=tempfile.mkdtemp())
    time.sleep(2.5)
    window = xdo("search", "--onlyvisible", "--name", "^Nerolith on").split()[0]
    xdo("windowsize", window, "1100", "720")
    xdo("windowmove", window, "0", "0")
    time.sleep(0.5)
    for burst in DEVICE:
        os.write(master, burst)
        time.sleep(0.35)
    geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell",
                                                    window).split())
    x, y = int(geometry["X"]), int(geometry["Y"])
    # The menu button in the header, then its ninth entry, "Auto Response…".
    xdo("mousemove", str(x + 411), str(y + 17), "click", "1")
    time.sleep(0.4)
    for _ in range(9):
        xdo("key", "Down")
    xdo("key", "Return")
    time.sleep(0.6)
    dialog = xdo("search", "--onlyvisible", "--name", "^Auto Response$").split()[0]
    xdo("windowmove", dialog, "100", "300")
    xdo("mousemove", "1000", "700")
    app.wait()

if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    sys.exit(0)

tool, binary, out = sys.argv[1:4]
binary = os.path.abspath(binary)
home = tempfile.mkdtemp()
os.makedirs(os.path.join(home, ".nerolith"))
with open(os.path.join(home, ".nerolith", "AutoResponse.csv"), "w") as f:
    f.write(RULES)
with open(os.path.join(home, ".nerolith", "Nerolith.xml"), "w") as f:
    f.write("<Nerolith><GUISettings><View><ReceiveView>Ascii</ReceiveView></View>"
            "</GUISettings></Nerolith>\n")
with open(os.path.join(home, ".nerolith", "QuickSend.csv"), "w") as f:
    f.write("password,AS,s3cret\\r\n")
master, slave = os.openpty()
port = os.ttyname(slave)
os.close(slave)
env = dict(os.environ, SCREEN="1280x900x24", HOME_DIR=home)
subprocess.run([tool, out, "12", sys.executable, os.path.abspath(__file__), "--drive",
                binary, port, str(master)], env=env, pass_fds=(master,), check=True)
subprocess.run(["convert", out, "-crop", "1100x720+0+0", "+repage", out], check=True)
