# What the screenshot scripts beside this file share: a home whose settings show the text
# view, a pseudo-terminal for the program's port, xdotool, and the run of a script's own
# --drive part under the shared screenshot tool.
import os, subprocess, sys, tempfile, time

def text_view_home():
    home = tempfile.mkdtemp()
    os.makedirs(os.path.join(home, ".nerolith"))
    with open(os.path.join(home, ".nerolith", "Nerolith.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Nerolith><GUISettings><View>'
                '<ReceiveView>Ascii</ReceiveView></View></GUISettings></Nerolith>\n')
    return home

def pty():
    """The device side of a pseudo-terminal and the path of the program's side."""
    master, slave = os.openpty()
    path = os.ttyname(slave)
    os.close(slave)
    return master, path

def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout

def find(x, y, query):
    """A click at (x, y) in the pane gives the window the keyboard; then Ctrl+F and the
    query, typed."""
    xdo("mousemove", str(x), str(y), "click", "1")
    time.sleep(0.2)
    xdo("key", "ctrl+f")
    time.sleep(0.3)
    xdo("type", "--delay", "50", query)
    time.sleep(0.5)

def run_driven(script, seconds, crop):
    """Runs `script --drive BINARY PORT MASTER` under the tool named in the command line
    (TOOL BINARY OUT), then keeps `crop` ("WxH+X+Y") of the screenshot."""
    tool, binary, out = sys.argv[1:4]
    master, port = pty()
    env = dict(os.environ, SCREEN="1280x800x24")
    subprocess.run([tool, out, str(seconds), sys.executable, os.path.abspath(script), "--drive",
                    os.path.abspath(binary), port, str(master)],
                   env=env, pass_fds=(master,), check=True)
    subprocess.run(["convert", out, "-crop", crop, "+repage", out], check=True)
