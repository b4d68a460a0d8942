#!/usr/bin/env python3
# A peer beside bench_stream: CuteCom on a pseudo-terminal of its own, fed the same kind
# of stream at the same rate in 16-byte pieces, in a virtual display; reports CuteCom's
# CPU share of one core for every minute, and its resident memory.
#
#   bench/peer_stream.py [text|hex] [bytes_per_second] [seconds]     default text 400000 600
#
# CuteCom keeps everything it shows, in hex some 50 bytes of memory a byte received: the
# run ends early, and says so, once it holds more than MAX_MB, so that it cannot take a
# shared machine's memory.
#
# "text": printable lines of 20 to 120 characters, each ended by a line feed, as
# bench_stream --new-line-at lf gives the text view (CuteCom shows them a line each);
# "hex": random bytes with CuteCom's "Hex output" on, beside the Hex Dump view.
# Needs Xvfb, xdotool and CuteCom.
import os, random, subprocess, sys, tempfile, threading, time

kind = sys.argv[1] if len(sys.argv) > 1 else "text"
rate = float(sys.argv[2]) if len(sys.argv) > 2 else 400000
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 600
PIECE = 16
MAX_MB = 4000


def stream(total):
    rnd = random.Random(20240601)
    if kind == "hex":
        return bytes(rnd.getrandbits(8) for _ in range(total))
    out = bytearray()
    while len(out) < total:
        out += bytes(0x20 + rnd.randrange(94) for _ in range(20 + rnd.randrange(101))) + b"\n"
    return bytes(out[:total])


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_mb(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 1e6


def xdo(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True).stdout


data = stream(int(rate * seconds))
master, slave = os.openpty()
port = os.ttyname(slave)
home = tempfile.mkdtemp()
os.makedirs(os.path.join(home, ".config", "CuteCom"))
with open(os.path.join(home, ".config", "CuteCom", "CuteCom5.conf"), "w") as f:
    f.write(f"[sessions]\n1\\BaudRate=4000000\n1\\DataBits=8\n1\\Device={port}\n1\\FlowControl=0\n"
            "1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n1\\name=Default\n"
            "1\\showCtrlCharacters=false\n1\\showTimestamp=false\nsize=1\n")
display = ":%d" % (300 + os.getpid() % 200)
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1)
env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
           QT_QPA_PLATFORM="xcb")
peer = subprocess.Popen(["cutecom"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(3)
window = xdo(display, "search", "--onlyvisible", "--name", "CuteCom").split()
if not window:
    sys.exit("CuteCom's window did not come up")
xdo(display, "windowsize", window[0], "1100", "700")
time.sleep(0.5)
# No window manager places it: at the top left, "Hex output" at the bottom left of a
# 1100x700 window, chosen before the port is opened, and "Open" at the top. On a
# pseudo-terminal CuteCom then says in a modal box that the modem lines cannot be read;
# the box stays, as its OK would close the port again, and the data goes on being shown.
if kind == "hex":
    xdo(display, "mousemove", "101", "656", "click", "1")
    time.sleep(0.5)
xdo(display, "mousemove", "50", "43", "click", "1")
time.sleep(1)
print(f"peer: CuteCom on {port}, {kind} stream at {rate:.0f} B/s for {seconds:.0f} s, "
      f"{PIECE} bytes at a time; load average {os.getloadavg()[0]:.2f}", flush=True)

done = threading.Event()


def write():
    start = time.monotonic()
    out = 0
    while out < len(data):
        due = min(len(data), int(rate * (time.monotonic() - start)))
        while out < due:
            out += os.write(master, data[out:min(due, out + PIECE)])
        time.sleep(PIECE / rate)
    done.set()


# The device side drops what CuteCom sends back (nothing), so the pty never fills.
threading.Thread(target=write, daemon=True).start()
began = time.monotonic()
last_cpu, last_at, minute = cpu_seconds(peer.pid), began, 1
while not done.is_set() or time.monotonic() - last_at > 1:
    done.wait(max(0, began + 60 * minute - time.monotonic()))
    now = time.monotonic()
    cpu = cpu_seconds(peer.pid)
    print(f"minute {60 * (minute - 1):3.0f}-{now - began:3.0f} s: CuteCom CPU "
          f"{100 * (cpu - last_cpu) / (now - last_at):5.1f} %, resident {resident_mb(peer.pid):7.1f} MB, "
          f"load {os.getloadavg()[0]:.2f}", flush=True)
    last_cpu, last_at, minute = cpu, now, minute + 1
    if done.is_set():
        break
    if resident_mb(peer.pid) > MAX_MB:
        print(f"stopped: CuteCom holds more than {MAX_MB} MB", flush=True)
        break
subprocess.run(["import", "-window", "root", os.path.join(home, "peer.png")], env=dict(os.environ, DISPLAY=display))
print(f"peer's screen at the end: {os.path.join(home, 'peer.png')}")
peer.terminate()
xvfb.terminate()
os._exit(0)   # the writer may be blocked on a pseudo-terminal nobody reads any more
