"""Idle cost of the dialog: with a port open on tellwick-devsim and nothing running, how often
the process's threads wake (voluntary context switches, summed over
/proc/<pid>/task/*/status) and how much CPU it takes, over a measuring window. Runs the dialog
under its own Xvfb with openbox; the port is typed and opened with the keyboard alone.
Prints figures; it asserts nothing.

    python3 bench/dialog/dialog_idle.py --bin build/bin [--seconds 10]
"""

import argparse
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "ui_x11"))
from x_session import XSession, wait_for  # noqa: E402

CAPTION = "Orlam wireless system update tools"


def wakeups(pid):
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(pid, seconds):
    w0, c0, t0 = wakeups(pid), cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    w1, c1, t1 = wakeups(pid), cpu_seconds(pid), time.monotonic()
    elapsed = t1 - t0
    return (w1 - w0) / elapsed, 100.0 * (c1 - c0) / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    with XSession(screen="1024x768x24") as x:
        link = os.path.join(x.runtime_dir, "ttyIdle")
        device = x.spawn([os.path.join(args.bin, "tellwick-devsim"), "--link", link],
                         stdout=subprocess.PIPE, text=True)
        device.stdout.readline()
        tool = x.spawn([os.path.join(args.bin, "tellwick")])
        wait_for(lambda: x.run(["xdotool", "search", "--onlyvisible", "--name", CAPTION]).strip(),
                 30, "the main window")
        time.sleep(1)  # start-up settles
        closed_rate, closed_cpu = measure(tool.pid, args.seconds)
        # Open has the keyboard at start; the port field is the next tab stop.
        x.run(["xdotool", "key", "Tab", "ctrl+a"], check=True)
        x.run(["xdotool", "type", "--delay", "2", link], check=True)
        x.run(["xdotool", "key", "shift+Tab", "Return"], check=True)
        wait_for(lambda: any(os.readlink(fd) == os.path.realpath(link)
                             for fd in glob.glob(f"/proc/{tool.pid}/fd/*")
                             if os.path.islink(fd)), 30, "the port to open")
        time.sleep(1)
        open_rate, open_cpu = measure(tool.pid, args.seconds)
        tool.terminate()
        tool.wait(timeout=30)
        device.terminate()
        device.wait(timeout=30)
    print(f"| Qt dialog at rest, no port: wake-ups per second / CPU | "
          f"{closed_rate:.1f} / {closed_cpu:.2f} % |")
    print(f"| Qt dialog with a port open, idle: wake-ups per second / CPU | "
          f"{open_rate:.1f} / {open_cpu:.2f} % |")


if __name__ == "__main__":
    sys.exit(main())
