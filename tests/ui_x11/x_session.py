"""A real X session for the dialog's tests: Xvfb, the openbox window manager, a session bus
with the accessibility bus on it. Skips the test (exit 77) only when Xvfb cannot start."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
# The one way the X tests start their X server, shared with the Windows scripts.
X_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                        "x-server.sh")


def _fail(message):
    print(message, file=sys.stderr, flush=True)
    sys.exit(1)


def wait_for(predicate, timeout, what, interval=0.02):
    """Polls `predicate` until it returns something true; fails the test naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class XSession:
    def __init__(self, screen="1600x1200x24"):
        self.screen = screen
        self.processes = []
        self.env = dict(os.environ)
        self.runtime_dir = tempfile.mkdtemp(prefix="tw-")

    def __enter__(self):
        try:
            self._start_x()
            self._start_bus()
            self._start_window_manager()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=self.env, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start_x(self):
        xvfb = self._spawn([X_SERVER, self.screen], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        number = xvfb.stdout.readline().strip()
        if not number:
            status = xvfb.wait(timeout=5)
            reason = "Xvfb is not installed" if status == SKIP else "Xvfb could not start"
            print(f"SKIP: {reason}", flush=True)
            sys.exit(SKIP)
        self.env["DISPLAY"] = ":" + number.decode()
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_FONT_DPI"):
            self.env.pop(name, None)
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env["XDG_RUNTIME_DIR"] = self.runtime_dir

    def _start_bus(self):
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            _fail("dbus-daemon gave no session bus address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # Qt offers its accessibility tree on the bus without a screen reader asking first.
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    stderr=subprocess.DEVNULL)
        # The test's own accessibility client connects to this session too.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})

    def _start_window_manager(self):
        self._spawn(["openbox", "--sm-disable"], stderr=subprocess.DEVNULL)
        # openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the screen.
        wait_for(lambda: "window id" in self.run(["xprop", "-root",
                                                  "_NET_SUPPORTING_WM_CHECK"]),
                 10, "openbox to manage the screen")

    def run(self, argv, check=False):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)}: {result.stderr.strip()}")
        return result.stdout

    def spawn(self, argv, **kwargs):
        return self._spawn(argv, **kwargs)

    def screenshot(self, path, window="root"):
        self.run(["import", "-window", window, path], check=True)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.processes.clear()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)
