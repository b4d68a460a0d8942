#!/usr/bin/env python3
# A coloured shell session in the Terminal view: a scripted board on a pseudo-terminal
# prints an ESP-IDF style boot log and a coloured prompt and answers what is typed, as a
# shell does (it echoes, erases with Backspace, runs two commands). The user types into
# the terminal with xdotool. Takes the screenshot with the shared tool:
#   docs/screenshots/terminal.py ../shared/tools/screenshot build/nerolith docs/screenshots/terminal.png
import os, select, subprocess, sys, tempfile, threading, time, tty

RESET, BOLD = "\x1b[0m", "\x1b[1m"
GREEN, YELLOW, RED, BLUE, CYAN, MAGENTA = (f"\x1b[0;{n}m" for n in (32, 33, 31, 34, 36, 35))
PROMPT = f"{BOLD}\x1b[32mroot@board{RESET}:{BOLD}\x1b[34m~{RESET}# "
BOOT = [
    f"{GREEN}I (27) boot: ESP-IDF v5.1.2 2nd stage bootloader{RESET}",
    f"{GREEN}I (31) boot: chip revision: v3.0{RESET}",
    f"{CYAN}D (44) boot.esp32: SPI Speed      : 40MHz{RESET}",
    f"{GREEN}I (58) cpu_start: Starting scheduler on PRO CPU.{RESET}",
    f"{YELLOW}W (412) wifi: AP not found, retrying (1/5){RESET}",
    f"{GREEN}I (1220) wifi: connected to ap SSID:lab-2.4, rssi -61 dBm{RESET}",
    f"{RED}E (1234) sensor: i2c read at 0x76 failed: ESP_ERR_TIMEOUT{RESET}",
    f"{MAGENTA}V (1250) sensor: retry in 100 ms{RESET}",
    f"{GREEN}I (1352) sensor: BME280 ready, 21.4\u00b0C, 48 %RH{RESET}",
    "",
]
COMMANDS = {
    "ls": f"{BOLD}{BLUE}config{RESET}  {BOLD}{BLUE}logs{RESET}  {BOLD}\x1b[32mflash.sh{RESET}  "
          f"firmware.bin  \x1b[38;5;208mREADME.md{RESET}",
    "uptime": f" 00:04:12 up 4 min,  load average: \x1b[38;2;0;140;0m0.08{RESET}, 0.03, 0.01",
}

def board(fd):
    # The device: what the program sends arrives here; the answers go back the same way.
    out = lambda text: os.write(fd, text.replace("\n", "\r\n").encode())
    for line in BOOT:
        out(line + "\n")
        time.sleep(0.05)
    out(PROMPT)
    line = ""
    while True:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            return
        for byte in os.read(fd, 1024):
            c = chr(byte)
            if c == "\r":
                out("\n")
                if line in COMMANDS:
                    out(COMMANDS[line] + "\n")
                elif line:
                    out(f"{RED}sh: {line}: not found{RESET}\n")
                line = ""
                out(PROMPT)
            elif c == "\x7f":
                if line:
                    line = line[:-1]
                    out("\b \b")
            elif c.isprintable():
                line += c
                out(c)

def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout

def drive(binary, port, master):
    # In a folder of its own: a key that misses its widget may save a file where it runs.
    app = subprocess.Popen([binary, "--port", port, "--view", "terminal", "--open"],
                           cwd=tempfile.mkdtemp())
    time.sleep(2.5)
    window = xdo("search", "--onlyvisible", "--name", "^Nerolith on").split()[0]
    xdo("windowsize", window, "1000", "560")
    xdo("windowmove", window, "0", "0")
    time.sleep(0.5)
    geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell",
                                                    window).split())
    x, y = int(geometry["X"]), int(geometry["Y"])
    # The board boots once the terminal has its size: lines that scroll off a smaller
    # screen stay in the scrollback, as in any terminal.
    threading.Thread(target=board, args=(master,), daemon=True).start()
    time.sleep(1)
    # A click into the terminal gives it the keyboard.
    xdo("mousemove", str(x + 400), str(y + 200), "click", "1")
    time.sleep(0.3)
    for command in ("ls", "uptimx"):
        xdo("type", "--delay", "60", command)
        if command == "uptimx":
            # A typo, put right as a shell user does.
            xdo("key", "BackSpace")
            xdo("type", "e")
        xdo("key", "Return")
        time.sleep(0.4)
    xdo("type", "--delay", "60", "dmseg")
    xdo("key", "Return")
    time.sleep(0.4)
    xdo("mousemove", str(x + 900), str(y + 40))
    app.wait()

if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    sys.exit(0)

tool, binary, out = sys.argv[1:4]
binary = os.path.abspath(binary)
master, slave = os.openpty()
port = os.ttyname(slave)
# Raw until the program opens it: the kernel would echo the boot log back to the board.
tty.setraw(slave)
os.close(slave)
env = dict(os.environ, SCREEN="1280x800x24")
subprocess.run([tool, out, "12", sys.executable, os.path.abspath(__file__), "--drive",
                binary, port, str(master)], env=env, pass_fds=(master,), check=True)
# The window alone, as it was placed.
subprocess.run(["convert", out, "-crop", "1000x560+0+0", "+repage", out], check=True)
