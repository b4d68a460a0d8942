#!/usr/bin/env python3
# A coloured log in the text view: a board on a pseudo-terminal prints an ESP-IDF style
# boot log in five colours, with UTF-8 text (°C, µs, a Cyrillic menu) and the cursor and
# erase codes of a progress line, into the Ascii view with "Interpret Colour Codes" on,
# "Text Encoding" UTF-8, lines cut at line feeds and stamped. Takes the screenshot with
# the shared tool (needs xdotool):
#   docs/screenshots/ascii-colours.py ../shared/tools/screenshot build/nerolith docs/screenshots/ascii-colours.png
import os, subprocess, sys, tempfile, time

from shots import run_driven, xdo

RESET, BOLD = "\x1b[0m", "\x1b[1m"
GREEN, YELLOW, RED, CYAN, MAGENTA = (f"\x1b[0;{n}m" for n in (32, 33, 31, 36, 35))
LOG = [
    f"{GREEN}I (27) boot: ESP-IDF v5.1.2 2nd stage bootloader{RESET}",
    f"{GREEN}I (31) boot: chip revision: v3.0{RESET}",
    f"{CYAN}D (44) boot.esp32: SPI Speed      : 40MHz{RESET}",
    f"{GREEN}I (58) cpu_start: Starting scheduler on PRO CPU.{RESET}",
    f"{YELLOW}W (412) wifi: AP not found, retrying (1/5){RESET}",
    f"{GREEN}I (1220) wifi: connected to ap SSID:lab-2.4, rssi -61 dBm{RESET}",
    f"{RED}E (1234) sensor: i2c read at 0x76 failed: ESP_ERR_TIMEOUT{RESET}",
    f"{MAGENTA}V (1250) sensor: retry in 100 \u00b5s{RESET}",
    f"{GREEN}I (1352) sensor: BME280 ready, 21.4\u00b0C, 48 %RH{RESET}",
    # A progress line as a terminal draws it: the erase codes leave the text.
    f"\x1b[2K\x1b[1Gota: {BOLD}\x1b[34m[#####     ]{RESET} 50 %",
    f"{BOLD}\x1b[38;5;208mМеню:{RESET} 1) Настройки  2) Выход",
    f"{YELLOW}W (2051) heap: free {BOLD}\x1b[31m3120{RESET}{YELLOW} bytes{RESET}",
]


def drive(binary, port, master):
    args = [binary, "--port", port, "--baud", "115200", "--open", "--view", "ascii",
            "--new-line-at", "lf", "--timestamp", "time"]
    # In a folder of its own: a key that misses its widget may save a file where it runs.
    app = subprocess.Popen(args, cwd=tempfile.mkdtemp())
    time.sleep(2.5)
    window = xdo("search", "--onlyvisible", "--name", "^Nerolith on").split()[0]
    xdo("windowsize", window, "1000", "560")
    xdo("windowmove", window, "0", "0")
    time.sleep(0.5)
    for line in LOG:
        # In two bursts, cut wherever the middle falls (inside a character or a code too).
        data = (line + "\r\n").encode()
        cut = len(data) // 2
        os.write(master, data[:cut])
        time.sleep(0.08)
        os.write(master, data[cut:])
        time.sleep(0.02)
    app.wait()


if sys.argv[1] == "--drive":
    drive(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    sys.exit(0)

# The text view's two choices as the settings file keeps them.
home = tempfile.mkdtemp()
os.makedirs(os.path.join(home, ".nerolith"))
with open(os.path.join(home, ".nerolith", "Nerolith.xml"), "w") as f:
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Nerolith><GUISettings><View>"
            "<TextEncoding>UTF-8</TextEncoding><ColourCodes>on</ColourCodes>"
            "</View></GUISettings></Nerolith>\n")
os.environ["HOME_DIR"] = home
run_driven(__file__, 8, "1000x560+0+0")
