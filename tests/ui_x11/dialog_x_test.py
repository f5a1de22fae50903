"""The dialog as a technician uses it, under a real X server with the openbox window manager
and real mouse and keyboard events (xdotool), against tellwick-devsim. Controls are found in
the accessibility tree, and clicked where the tree says they are. After each step the window
must show what it should; a screenshot of each step is kept in the output folder."""

import argparse
import json
import os
import re
import subprocess
import sys
import time

from x_session import XSession, wait_for

CAPTION = "Orlam wireless system update tools"
IMAGE_SIZE = 24 * 1024
WAIT = 60  # seconds; only a broken path takes this long

# The controls whose availability each event sets, by accessible name.
TABLE = ["Open", "Serial port", "Close", "Version", "Version field", "Open File", "Image file",
         "Start", "Target", "Stop", "Temperature to send", "Caribrate", "Temperature read", "Get"]
STARTUP = {"Open", "Serial port", "Temperature read", "Get"}
PORT_OPEN = set(TABLE) - {"Open", "Serial port"}
UPDATING = {"Stop", "Close", "Temperature read", "Get"}
MAY_NOT_START = "the device may not start until an update completes."
STOPPED = "Stop: " + MAY_NOT_START
ABANDONED = "Abandoned: " + MAY_NOT_START


class Driver:
    def __init__(self, x, out_dir):
        import pyatspi  # after the session bus exists: it connects on import

        self.pyatspi = pyatspi
        self.x = x
        self.out_dir = out_dir
        self.step = 0
        self.started = time.monotonic()

    # ---- the accessibility tree
    def app(self):
        for app in self.pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "tellwick":
                return app
        return None

    def windows(self):
        app = self.app()
        return [w for w in app] if app is not None else []

    def main_window(self):
        for w in self.windows():
            if w.name == CAPTION:
                return w
        return None

    def find(self, root, role, name=None, pattern=None):
        def match(node):
            if node is None or node.getRole() != role:
                return False
            if name is not None:
                return node.name == name
            return pattern is None or re.fullmatch(pattern, node.name or "") is not None

        return self.pyatspi.findDescendant(root, match)

    def index(self):
        """One walk over the main window: every call through the tree is a round trip on
        the bus, and the controls live as long as the window."""
        R = self.pyatspi
        self.controls = {}
        self.status_label = self.percent_label = self.progress_bar = None

        def walk(node, in_status_bar=False):
            role = node.getRole()
            if role == R.ROLE_LIST:
                return  # a combo box's entries
            if role in (R.ROLE_PUSH_BUTTON, R.ROLE_TEXT):
                key = node.name if role == R.ROLE_PUSH_BUTTON else "field:" + node.name
                self.controls.setdefault(key, node)
            elif role == R.ROLE_PROGRESS_BAR:
                self.progress_bar = node
            elif role == R.ROLE_LABEL and in_status_bar:
                self.status_label = node
            elif role == R.ROLE_LABEL and re.fullmatch(r"\d+%", node.name or ""):
                self.percent_label = node
            for child in node:
                walk(child, in_status_bar or role == R.ROLE_STATUS_BAR)

        walk(self.main_window())
        missing = [n for n in TABLE if self.lookup(n) is None]
        assert not missing, f"not in the accessibility tree: {missing}"

    def lookup(self, name):
        if name == "Version field":
            return self.controls.get("field:Version")
        return self.controls.get(name, self.controls.get("field:" + name))

    def control(self, name):
        """A control of the main window by accessible name ("Version field" is the field)."""
        node = self.lookup(name)
        if node is None:
            raise AssertionError(f"no control named {name!r}")
        return node

    def states(self, node):
        return node.getState()

    def enabled(self, node):
        return self.states(node).contains(self.pyatspi.STATE_ENABLED)

    def focused(self, node):
        return self.states(node).contains(self.pyatspi.STATE_FOCUSED)

    def text(self, node):
        t = node.queryText()
        return t.getText(0, t.characterCount)

    def extents(self, node):
        e = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def combo_of(self, field):
        """The combo box whose edit field `field` is."""
        node = field
        while node is not None and node.getRole() != self.pyatspi.ROLE_COMBO_BOX:
            node = node.parent
        assert node is not None, f"{field.name!r} is in no combo box"
        return node

    def entries(self, combo):
        """The texts of a combo box's entries, in the list's order."""
        entries = self.find(combo, self.pyatspi.ROLE_LIST)
        return [item.name for item in entries] if entries is not None else []

    def entry(self, combo, text):
        entries = self.find(combo, self.pyatspi.ROLE_LIST)
        return self.find(entries, self.pyatspi.ROLE_LIST_ITEM, text)

    def available(self):
        return {name for name in TABLE if self.enabled(self.control(name))}

    def status(self):
        return self.status_label.name

    def percent(self):
        return self.percent_label.name

    def progress(self):
        return int(self.progress_bar.queryValue().currentValue)

    def box(self, text):
        """The message box that shows `text`, when one is open."""
        for w in self.windows():
            if w.name != CAPTION and self.find(w, self.pyatspi.ROLE_LABEL, text) is not None:
                return w
        return None

    def box_matching(self, pattern):
        """The message box one of whose labels matches `pattern` in full, when one is open."""
        for w in self.windows():
            if w.name != CAPTION and self.find(w, self.pyatspi.ROLE_LABEL,
                                               pattern=pattern) is not None:
                return w
        return None

    # ---- real input
    def xdotool(self, *args):
        self.x.run(["xdotool", *args], check=True)

    # Requests reach the server in order, so the click lands where the pointer was moved.
    # (xdotool's --sync would wait for a move that never comes when the pointer is already
    # there.)
    def click(self, node):
        x, y, w, h = self.extents(node)
        assert w > 0 and h > 0, f"{node.name!r} has no place on the screen"
        self.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")

    def click_field(self, node):
        # Into the text, left of the middle, away from a combo box's arrow.
        x, y, w, h = self.extents(node)
        self.xdotool("mousemove", str(x + min(w // 4, 20)), str(y + h // 2),
                     "click", "1")

    def type(self, text):
        self.xdotool("type", "--delay", "2", text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    # ---- the X side: stacking and the active window
    def window_ids(self, title):
        out = self.x.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"])
        return [int(i) for i in out.split()]

    def stacking(self):
        out = self.x.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
        return [int(i, 16) for i in re.findall(r"0x[0-9a-f]+", out)]

    def active_window(self):
        out = self.x.run(["xdotool", "getactivewindow"]).strip()
        return int(out) if out else None

    def frame(self, window_id):
        """The window with the window manager's frame: x, y, width, height on the screen."""
        info = self.x.run(["xwininfo", "-id", str(window_id)])
        g = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)",
                                              info)}
        extents = self.x.run(["xprop", "-id", str(window_id), "_NET_FRAME_EXTENTS"])
        left, right, top, bottom = (int(n) for n in re.findall(r"\d+", extents.split("=")[-1]))
        return (g["Absolute upper-left X"] - left, g["Absolute upper-left Y"] - top,
                g["Width"] + left + right, g["Height"] + top + bottom, top)

    def click_close_box(self, window_id):
        """The close button at the right end of the window manager's title bar."""
        x, y, w, h, title = self.frame(window_id)
        self.xdotool("mousemove", str(x + w - title // 2 - 1), str(y + title // 2),
                     "click", "1")

    def window_shot(self, path):
        """The main window with its frame, as a picture for the documentation."""
        x, y, w, h, _ = self.frame(self.window_ids(CAPTION)[0])
        self.x.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path],
                   check=True)

    def shot(self, what):
        self.step += 1
        path = os.path.join(self.out_dir, f"{self.step:02d}-{what}.png")
        self.x.screenshot(path)
        print(f"{time.monotonic() - self.started:6.1f} s  step {self.step}: {what} ({path})",
              flush=True)


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def expect_eq(actual, expected, what):
    expect(actual == expected, f"{what}: {actual!r}, expected {expected!r}")


def wait_state(d, what, predicate):
    try:
        started = time.monotonic()
        wait_for(predicate, WAIT, what)
        print(f"{time.monotonic() - d.started:6.1f} s  {what}: "
              f"{time.monotonic() - started:.1f} s", flush=True)
    except TimeoutError as e:
        d.shot("failure")
        raise AssertionError(str(e)) from None


def expect_box_in_front(d, text=None, pattern=None):
    box = d.box(text) if text is not None else d.box_matching(pattern)
    text = text if text is not None else pattern
    expect(box is not None, f"no box {text!r}")
    main_ids = d.window_ids(CAPTION)
    expect(len(main_ids) == 1, f"main window ids {main_ids}")
    box_ids = d.window_ids("tellwick")
    expect(box_ids, "the box has no window of its own")
    stacking = d.stacking()

    def frame_of(client):
        return stacking.index(client) if client in stacking else -1

    expect(all(frame_of(b) > frame_of(main_ids[0]) for b in box_ids),
           f"the box {text!r} is behind the main window: stacking {stacking}, "
           f"box {box_ids}, main {main_ids}")
    expect(d.active_window() in box_ids, f"the box {text!r} does not have the keyboard")
    return box


def summary_lines(summary):
    """The device's records so far: one line per update it completed."""
    if not os.path.exists(summary):
        return 0
    with open(summary, "rb") as f:
        return f.read().count(b"\n")


def update_and_check(d, image, image_out, summary, dismiss):
    # The device writes the image it received, then its record: a file left by an earlier
    # round must not pass for this one's.
    if os.path.exists(image_out):
        os.remove(image_out)
    records_before = summary_lines(summary)
    start = d.control("Start")
    d.click(start)
    wait_state(d, "the update to start", lambda: d.available() == UPDATING)
    expect(not d.focused(d.control("Stop")), "after Start the keyboard is on Stop")
    expect(not d.focused(start), "after Start the keyboard is on the disabled Start")
    # A stray Enter or Space changes nothing now: the update goes on to its "Done" box.
    d.key("Return", "space", "KP_Enter")
    wait_state(d, "progress near the middle", lambda: d.progress() >= 40)
    expect(d.status() != "Stop", "stray keys stopped the update")
    d.shot(f"update-{dismiss}-in-progress")
    if dismiss == "enter":
        # For the documentation: the status text blinks, so a picture is kept when
        # "programing" showed before and after it, while the transfer lasts.
        picture = os.path.join(d.out_dir, "update-in-progress.png")
        # A bounded poll: a transfer that stalls is judged by the wait for "Done" below.
        until = time.monotonic() + 120
        while d.progress() < 95 and time.monotonic() < until:
            if d.status() == "programing":
                d.window_shot(picture)
                if d.status() == "programing":
                    break
            time.sleep(0.05)

    wait_state(d, "the Done box", lambda: d.box("Done") is not None)
    box = expect_box_in_front(d, "Done")
    expect_eq(d.percent(), "100%", "percentage under the Done box")
    expect_eq(d.available(), PORT_OPEN, "controls while the Done box is open")
    d.shot(f"update-{dismiss}-done-box")
    wait_state(d, "the device's record of this update",
               lambda: summary_lines(summary) > records_before)
    with open(image_out, "rb") as f:
        expect(f.read() == image, "the device did not receive the image byte for byte")

    if dismiss == "enter":
        d.key("Return")
    else:
        # A click on the window behind leaves the box in front of it.
        d.click(d.percent_label)
        wait_state(d, "the main window to take the keyboard",
                   lambda: d.active_window() in d.window_ids(CAPTION))
        stacking = d.stacking()
        expect(stacking.index(d.window_ids("tellwick")[0]) >
               stacking.index(d.window_ids(CAPTION)[0]),
               "a click on the main window put it over the Done box")
        d.click(d.find(box, d.pyatspi.ROLE_PUSH_BUTTON, "OK"))
    wait_state(d, "the Done box to go", lambda: d.box("Done") is None)
    # One second after the box, the display returns to its start.
    wait_state(d, "the display to return to 0%",
               lambda: d.percent() == "0%" and d.progress() == 0)
    expect_eq(d.status(), "Done", "status after the update")
    expect_eq(d.available(), PORT_OPEN, "controls after the update")
    d.shot(f"update-{dismiss}-dismissed")


def open_port(d, link):
    d.click_field(d.control("Serial port"))
    d.key("ctrl+a")
    d.type(link)
    d.click(d.control("Open"))
    wait_state(d, "the port to open", lambda: d.status() == "Open serial port")
    expect_eq(d.available(), PORT_OPEN, "controls with the port open")


def close_port_and_end_device(d, device):
    d.click(d.control("Close"))
    wait_state(d, "the port to close", lambda: d.available() == STARTUP)
    device.terminate()
    device.wait(timeout=WAIT)


def spawn_device(x, bin_dir, link, *lie):
    device = x.spawn([os.path.join(bin_dir, "tellwick-devsim"), "--link", link, "--baud", *lie],
                     stdout=subprocess.PIPE, text=True)
    device.stdout.readline()  # the terminal's path: the link names it
    return device


def lying_rounds(d, bin_dir, x, image):
    """A device that reports Done after half the blocks: the failure box, never "Done", and
    Start offered again. Then a device that loses one acceptance: the update completes."""
    blocks = IMAGE_SIZE // 128
    half = blocks // 2
    liar_link = os.path.join(x.runtime_dir, "ttyTW1")
    liar = spawn_device(x, bin_dir, liar_link, "--done-after", str(half))
    d.click(d.control("Close"))
    wait_state(d, "the port to close", lambda: d.available() == STARTUP)
    open_port(d, liar_link)
    d.click(d.control("Start"))
    what = f"The device reported Done after {half} of {blocks} blocks."
    reason = what + " The firmware was not completely written; run the update again."
    statuses = set()

    def failure_box():
        statuses.add(d.status())
        return d.box(reason) is not None

    wait_state(d, "the failure box", failure_box)
    expect_box_in_front(d, reason)
    expect("Done" not in statuses, f"\"Done\" shown for an early Done: {statuses}")
    expect_eq(d.status(), what, "status bar under the failure box")
    expect_eq((d.percent(), d.progress()), ("0%", 0), "display under the failure box")
    d.shot("early-done-failure-box")
    d.key("Return")
    wait_state(d, "the failure box to go", lambda: d.box(reason) is None)
    expect_eq(d.available(), PORT_OPEN, "controls after a failed update (Start offered)")
    expect_eq(d.status(), what, "status after a failed update")
    expect(d.box("Done") is None, "a Done box after a failed update")
    d.shot("early-done-dismissed")
    close_port_and_end_device(d, liar)

    # A device that accepts every block and never confirms: the status bar names the wait,
    # never "Done"; Close asks its question as during any update; the engine fails the update
    # once the wait for the DoneNotice has run out.
    unconfirming_link = os.path.join(x.runtime_dir, "ttyTW3")
    unconfirming = spawn_device(x, bin_dir, unconfirming_link, "--no-done")
    open_port(d, unconfirming_link)
    d.click(d.control("Start"))
    waiting = "Waiting for the device to confirm"
    statuses = set()

    def status_is(text):
        statuses.add(d.status())
        return d.status() == text

    wait_state(d, "the wait for the device's confirmation", lambda: status_is(waiting))
    expect_eq(d.available(), UPDATING, "controls while the device has not confirmed")
    d.shot("waiting-for-confirmation")
    question = "An update is running."
    d.click(d.control("Close"))
    wait_state(d, "Close's question", lambda: d.box(question) is not None)
    expect_box_in_front(d, question)
    d.shot("close-asks-while-unconfirmed")
    d.key("Return")  # No, the default: the update goes on
    wait_state(d, "the question to go", lambda: d.box(question) is None)
    unconfirmed = (f"Every block was accepted ({blocks} of {blocks}), but the device never "
                   "confirmed the update: no DoneNotice within 30 s.")
    unconfirmed_reason = (unconfirmed +
                          " The firmware was not completely written; run the update again.")

    def unconfirmed_box():
        statuses.add(d.status())
        return d.box(unconfirmed_reason) is not None

    wait_state(d, "the failure box of the unconfirmed update", unconfirmed_box)
    expect_box_in_front(d, unconfirmed_reason)
    expect("Done" not in statuses, f"\"Done\" shown without a DoneNotice: {statuses}")
    expect_eq(d.status(), unconfirmed, "status bar under the failure box")
    d.shot("no-done-notice-failure-box")
    d.key("Return")
    wait_state(d, "the failure box to go", lambda: d.box(unconfirmed_reason) is None)
    expect_eq(d.available(), PORT_OPEN, "controls after the unconfirmed update (Start offered)")
    close_port_and_end_device(d, unconfirming)

    lossy_link = os.path.join(x.runtime_dir, "ttyTW2")
    lossy_out = os.path.join(d.out_dir, "lost-acceptance-received.bin")
    lossy_summary = os.path.join(d.out_dir, "lost-acceptance-summary.json")
    if os.path.exists(lossy_summary):
        os.remove(lossy_summary)
    lossy = spawn_device(x, bin_dir, lossy_link, "--drop-ack", str(half), "--image-out",
                         lossy_out, "--summary", lossy_summary)
    open_port(d, lossy_link)
    update_and_check(d, image, lossy_out, lossy_summary, "enter")
    d.click(d.control("Close"))
    wait_state(d, "the port to close", lambda: d.available() == STARTUP)
    lossy.terminate()
    expect_eq(lossy.wait(timeout=WAIT), 0, "exit status of the device that lost an acceptance")


def choose_in_chooser(d, path, shot=None):
    """Types `path` into the open file chooser and presses Enter, each once the chooser is
    ready for it: its window has the X keyboard focus and its field the keyboard, then the
    field shows the whole path."""
    wait_state(d, "the file chooser with the keyboard in its file name",
               lambda: chooser_field(d) is not None
               and d.active_window() in d.window_ids("Open"))
    field = chooser_field(d)
    # Qt's chooser lists the folder in the background and may reset its field meanwhile,
    # which a loaded machine shows as typed keys that never arrive: the path is typed again,
    # at most three times, until the field holds it.
    for attempt in range(3):
        if attempt:
            d.key("ctrl+a", "BackSpace")
        d.type(path)
        try:
            wait_for(lambda: d.text(field) == path, 10, "the typed path in the chooser")
            break
        except TimeoutError:
            print(f"  the chooser's field reads {d.text(field)!r}: typing again", flush=True)
    wait_state(d, "the typed path in the chooser", lambda: d.text(field) == path)
    if shot:
        d.shot(shot)
    d.key("Return")


def chooser_field(d):
    """The file chooser's file name field, once it has the keyboard."""
    for w in d.windows():
        if w.name == CAPTION:
            continue
        field = d.pyatspi.findDescendant(
            w, lambda n: n is not None and n.getRole() == d.pyatspi.ROLE_TEXT and d.focused(n))
        if field is not None:
            return field
    return None


def load_image_through_chooser(d, image_path, shot=None):
    """Opens the image of IMAGE_SIZE bytes by typing its path into the real file chooser."""
    d.click(d.control("Open File"))
    choose_in_chooser(d, image_path, shot=shot)
    wait_state(d, "the image to load", lambda: d.status() == f"File Size: {IMAGE_SIZE}bytes")


def write_sample(bin_dir, path):
    """The simulated device's sample image of IMAGE_SIZE bytes at `path`; its bytes."""
    subprocess.run([os.path.join(bin_dir, "tellwick-devsim"), "--write-sample", path,
                    "--sample-bytes", str(IMAGE_SIZE)], check=True)
    with open(path, "rb") as f:
        return f.read()


def start_tool_with_image(d, bin_dir, x, *device_args):
    """Writes the sample image, starts a device with `device_args` on its link and the tool,
    opens the port and loads the image through the chooser: (image bytes, device, tool)."""
    image_path = os.path.join(x.runtime_dir, "firmware.bin")
    image = write_sample(bin_dir, image_path)
    link = os.path.join(x.runtime_dir, "ttyTW0")
    device = spawn_device(x, bin_dir, link, *device_args)
    tool = x.spawn([os.path.join(bin_dir, "tellwick")])
    wait_state(d, "the main window", lambda: d.main_window() is not None)
    d.index()
    open_port(d, link)
    load_image_through_chooser(d, image_path)
    return image, device, tool


def scenario(d, bin_dir, out_dir, x):
    # What the user types stays short: every key is a real event.
    typed_dir = x.runtime_dir
    image_path = os.path.join(typed_dir, "firmware.bin")
    image = write_sample(bin_dir, image_path)
    link = os.path.join(typed_dir, "ttyTW0")
    image_out = os.path.join(out_dir, "device-received.bin")
    summary = os.path.join(out_dir, "device-summary.jsonl")
    for stale in (image_out, summary):
        if os.path.lexists(stale):
            os.remove(stale)

    device = x.spawn([os.path.join(bin_dir, "tellwick-devsim"), "--link", link, "--image-out",
                      image_out, "--summary", summary, "--baud"],
                     stdout=subprocess.PIPE, text=True)
    device.stdout.readline()  # the terminal's path: the link names it
    tool = x.spawn([os.path.join(bin_dir, "tellwick")])

    wait_state(d, "the main window", lambda: d.main_window() is not None)
    d.index()
    wait_state(d, "the keyboard on Open", lambda: d.focused(d.control("Open")))
    expect_eq(d.available(), STARTUP, "controls at start-up")
    expect_eq(d.percent(), "0%", "percentage at start-up")
    expect_eq(d.status(), "", "status at start-up")
    d.shot("start-up")

    # A port that is not there: the window's own box stands in front and Enter dismisses it.
    d.click_field(d.control("Serial port"))
    d.key("ctrl+a")
    d.type(link + "-missing")
    d.click(d.control("Open"))
    wait_state(d, "the open failure", lambda: d.box("Fail to open serial port!") is not None)
    expect_box_in_front(d, "Fail to open serial port!")
    d.shot("open-failed-box")
    d.key("Return")
    wait_state(d, "the failure box to go", lambda: d.box("Fail to open serial port!") is None)
    expect_eq(d.available(), STARTUP, "controls after a failed open")

    # Open the port by typing its path.
    open_port(d, link)
    expect(d.focused(d.control("Open File")), "after Open the keyboard is not on Open File")
    d.shot("port-open")

    # Load the image through the real file chooser.
    load_image_through_chooser(d, image_path, shot="file-chooser")
    expect_eq(d.text(d.control("Image file")), image_path, "image path field")
    d.shot("image-loaded")
    d.window_shot(os.path.join(out_dir, "dialog.png"))

    update_and_check(d, image, image_out, summary, "enter")
    update_and_check(d, image, image_out, summary, "click")
    lying_rounds(d, bin_dir, x, image)
    open_port(d, link)

    d.click(d.control("Version"))
    wait_state(d, "the version", lambda: d.text(d.control("Version field")) == "1.2.10")
    expect_eq(d.status(), "Get version", "status after Version")
    d.shot("version")

    d.click_field(d.control("Temperature to send"))
    d.type("21.5")
    d.click(d.control("Caribrate"))
    wait_state(d, "the Caribration Done box", lambda: d.box("Caribration Done") is not None)
    expect_box_in_front(d, "Caribration Done")
    expect_eq(d.status(), "Caribrate temperature", "status after Caribrate")
    d.shot("caribration-done-box")
    d.key("Escape")
    wait_state(d, "the Caribration Done box to go", lambda: d.box("Caribration Done") is None)

    # Again, and closed with the close button of its title bar.
    d.click(d.control("Caribrate"))
    wait_state(d, "the second Caribration Done box",
               lambda: d.box("Caribration Done") is not None)
    d.click_close_box(d.window_ids("tellwick")[0])
    wait_state(d, "the box closed from its title bar",
               lambda: d.box("Caribration Done") is None)
    expect(d.main_window() is not None, "the main window went with the box")

    temperature = d.control("Temperature read")
    d.click(d.control("Get"))
    wait_state(d, "the temperature", lambda: d.text(temperature) == "25.5")
    expect_eq(d.available(), PORT_OPEN, "controls at the end")
    d.shot("temperature")

    truthful_window(d, link, image_path, x)

    # The window's close box asks nothing now: no update is running.
    d.key("alt+F4")
    expect_eq(tool.wait(timeout=WAIT), 0, "tellwick's exit status")
    device.terminate()
    expect_eq(device.wait(timeout=WAIT), 0, "tellwick-devsim's exit status (0: no violation)")
    with open(summary) as f:
        updates = [json.loads(line) for line in f if line.strip()]
    expect_eq(len(updates), 2, "updates the device saw")
    for u in updates:
        expect_eq((u["image_size"], u["violations"], u["target"]), (IMAGE_SIZE, 0, 0),
                  "image size, violations and target of an update")


def dismiss_box(d, text=None, pattern=None):
    find = (lambda: d.box(text)) if text is not None else (lambda: d.box_matching(pattern))
    wait_state(d, f"the box {text or pattern!r}", lambda: find() is not None)
    d.shot("box")
    d.key("Return")
    wait_state(d, f"the box {text or pattern!r} to go", lambda: find() is None)


def retype(d, name, text):
    """Replaces the text of the field `name` by typing `text` into it."""
    d.click_field(d.control(name))
    d.key("ctrl+a")
    d.type(text)


def steady_through_blinks(d, what, status):
    """The status bar keeps `status` through 1.2 s, more than two periods of the update timer's
    blink. The one deliberate window of this test: the event that would change the text, a
    tick of a timer that should have stopped, shows nowhere outside the process. (The engine's
    tests check the stopped timer and a late tick directly.)"""
    until = time.monotonic() + 1.2
    while time.monotonic() < until:
        expect_eq(d.status(), status, what)
        time.sleep(0.05)


def start_and_reach_programming(d):
    d.click(d.control("Start"))
    wait_state(d, "the update to start", lambda: d.available() == UPDATING)
    wait_state(d, "programming", lambda: d.progress() >= 5)


def truthful_window(d, link, image_path, x):
    """The window shows only what is true: each row is one mend."""
    # The read fields take no typing; their text stays what the device and the loader said.
    for name, shown in (("Version field", "1.2.10"), ("Image file", image_path),
                        ("Temperature read", "25.5")):
        field = d.control(name)
        d.click_field(field)
        d.key("End")
        d.type("9.9")
        # The window takes its input in order: once keys typed later show in a field that
        # takes typing, the keys above have been handled.
        retype(d, "Temperature to send", name)
        wait_state(d, f"keys typed after those into {name} to land",
                   lambda: d.text(d.control("Temperature to send")) == name)
        expect_eq(d.text(field), shown, f"{name} after typing into it")
    d.shot("read-fields-typed-into")

    # An empty image is refused by name; the image loaded before stays.
    empty = os.path.join(x.runtime_dir, "empty.bin")
    open(empty, "wb").close()
    d.click(d.control("Open File"))
    choose_in_chooser(d, empty)
    dismiss_box(d, pattern=re.escape(empty) + r"\s+is empty\.")
    expect_eq(d.text(d.control("Image file")), image_path, "image path after the empty file")

    # A typed target that names no entry: Start refuses and nothing is sent.
    retype(d, "Target", "Main")
    d.click(d.control("Start"))
    dismiss_box(d, "Choose the target from the list.")
    expect_eq(d.available(), PORT_OPEN, "controls after a refused Start")
    retype(d, "Target", "Main Board")

    # Stop during programming says what it leaves.
    start_and_reach_programming(d)
    d.click(d.control("Stop"))
    wait_state(d, "the Stop notice", lambda: d.status() == STOPPED)
    d.shot("stopped-during-programming")

    # Close during an update asks; No (the default, Enter) goes on, Yes abandons it.
    start_and_reach_programming(d)
    d.click(d.control("Close"))
    wait_state(d, "the close question", lambda: d.box("An update is running.") is not None)
    d.shot("close-question")
    d.key("Return")
    wait_state(d, "the question to go", lambda: d.box("An update is running.") is None)
    shown = d.progress()
    wait_state(d, "the update to go on", lambda: d.progress() > shown)
    d.click(d.control("Close"))
    wait_state(d, "the close question again",
               lambda: d.box("An update is running.") is not None)
    box = d.box("An update is running.")
    d.click(d.find(box, d.pyatspi.ROLE_PUSH_BUTTON, "Yes"))
    wait_state(d, "the update abandoned", lambda: d.status() == ABANDONED)
    expect_eq(d.available(), STARTUP, "controls after Close")
    expect_eq(d.text(d.control("Version field")), "", "version field after Close")
    # No phase text comes after it: a blink would replace it within half a second.
    steady_through_blinks(d, "status after the abandoned update", ABANDONED)
    d.shot("update-abandoned")

    # Open again: no phase text, and nothing thinks an update runs.
    retype(d, "Serial port", link)
    d.click(d.control("Open"))
    wait_state(d, "the port to open again", lambda: d.status() == "Open serial port")
    steady_through_blinks(d, "status after Open again", "Open serial port")

    # A calibration text that is more than a number, or out of range, is refused and nothing
    # is sent. The device answers in turn: once the version asked for afterwards fills the
    # field that Close cleared, an answer to a calibration sent before it would have brought
    # its "Caribration Done" box.
    expect_eq(d.text(d.control("Version field")), "", "version field before the refusals")
    retype(d, "Temperature to send", "25.5abc")
    d.click(d.control("Caribrate"))
    dismiss_box(d, "The calibration temperature is not a valid number.")
    retype(d, "Temperature to send", "1e-50")
    d.click(d.control("Caribrate"))
    dismiss_box(d, "The calibration temperature is out of range.")
    d.click(d.control("Version"))
    wait_state(d, "the version asked after the refusals",
               lambda: d.text(d.control("Version field")) == "1.2.10")
    expect(d.box("Caribration Done") is None, "a refused calibration reached the device")


def placement(bin_dir, out_dir):
    """Scale factor 2 on a 900-pixel-high screen: the window, frame and all, on the screen."""
    with XSession(screen="1440x900x24") as x:
        x.env["QT_SCALE_FACTOR"] = "2"
        tool = x.spawn([os.path.join(bin_dir, "tellwick")])
        d = Driver(x, out_dir)
        d.step = 90  # after the screenshots of the scenario
        wait_state(d, "the main window at scale 2", lambda: d.window_ids(CAPTION))
        window = d.window_ids(CAPTION)[0]
        wait_state(d, "the frame", lambda: "=" in x.run(["xprop", "-id", str(window),
                                                          "_NET_FRAME_EXTENTS"]))
        # The window manager may move the window again after framing it: its place is read
        # once five looks in a row agree.
        looks = []

        def settled():
            looks.append(d.frame(window))
            return len(looks) >= 5 and len(set(looks[-5:])) == 1

        wait_state(d, "the window's place to settle", settled)
        fx, fy, fw, fh, _ = d.frame(window)
        d.shot("scale-2-on-900-pixels")
        expect(fx >= 0 and fy >= 0 and fx + fw <= 1440 and fy + fh <= 900,
               f"window frame {fw}x{fh}+{fx}+{fy} is not fully on the 1440x900 screen")
        expect(abs((fx + fw / 2) - 720) <= 2, f"window frame at x {fx}, width {fw}: not centred")
        tool.terminate()
        tool.wait(timeout=WAIT)


NO_ANSWER = "No answer from the device."
LINE_ECHO = "Echo: TX and RX tied together, or a loopback adapter."


def line_faults_scenario(d, bin_dir, out_dir, x):
    """A device that never answers, then a line that returns what the tool sends: Version
    leaves no status text up for ever."""
    devices = {}
    for fault in ("silent", "echo"):
        link = os.path.join(x.runtime_dir, f"ttyTW-{fault}")
        devices[fault] = (link, x.spawn([os.path.join(bin_dir, "tellwick-devsim"), "--link",
                                         link, f"--{fault}"], stdout=subprocess.PIPE, text=True))
        devices[fault][1].stdout.readline()
    tool = x.spawn([os.path.join(bin_dir, "tellwick")])
    wait_state(d, "the main window", lambda: d.main_window() is not None)
    d.index()

    for fault, expected in (("silent", NO_ANSWER), ("echo", LINE_ECHO)):
        link = devices[fault][0]
        d.click_field(d.control("Serial port"))
        d.key("ctrl+a")
        d.type(link)
        d.click(d.control("Open"))
        wait_state(d, f"the {fault} port to open", lambda: d.status() == "Open serial port")
        d.click(d.control("Version"))
        clicked = time.monotonic()
        wait_state(d, f"the status after Version on the {fault} line",
                   lambda: d.status() == expected)
        took = time.monotonic() - clicked
        expect(took < 5, f"{expected!r} came {took:.1f} s after Version")
        expect_eq(d.text(d.control("Version field")), "", "version field")
        d.shot(f"version-{fault}")
        d.click(d.control("Close"))
        wait_state(d, f"the {fault} port to close", lambda: "Open" in d.available())

    d.key("alt+F4")
    expect_eq(tool.wait(timeout=WAIT), 0, "tellwick's exit status")
    for _, device in devices.values():
        device.terminate()
        device.wait(timeout=WAIT)


def wait_port_list(d, what, predicate):
    """The port list must follow a port coming or going within 2 s."""
    started = time.monotonic()
    wait_state(d, what, predicate)
    took = time.monotonic() - started
    expect(took < 2, f"{what} took {took:.1f} s")


def hotplug_scenario(d, bin_dir, out_dir, x):
    """Ports that come and go while the window is open: the links that tellwick-devsim makes
    in the directory named by TELLWICK_PORT_LINKS. The list follows within 2 s, keeps what
    the user typed or chose, and a port that came is chosen from the list and opened."""
    links = os.path.join(x.runtime_dir, "ports")
    os.makedirs(links)
    x.env["TELLWICK_PORT_LINKS"] = links
    tool = x.spawn([os.path.join(bin_dir, "tellwick")])
    wait_state(d, "the main window", lambda: d.main_window() is not None)
    d.index()
    field = d.control("Serial port")
    combo = d.combo_of(field)
    link = os.path.join(links, "ttyTW-plugged")
    expect(link not in d.entries(combo), "the port is listed before it exists")

    # Typed by hand while the port comes: the text stays.
    d.click_field(field)
    d.key("ctrl+a")
    d.type("ttyS9")
    wait_state(d, "the typed text to land", lambda: d.text(field) == "ttyS9")
    device = spawn_device(x, bin_dir, link)
    wait_port_list(d, "the new port in the list", lambda: link in d.entries(combo))
    expect_eq(d.text(field), "ttyS9", "the typed text after a port came")
    d.shot("hotplug-port-appeared")

    # Chosen from the list with the mouse, then opened.
    x_, y, w, h = d.extents(combo)
    d.xdotool("mousemove", str(x_ + w - h // 2), str(y + h // 2), "click", "1")
    wait_state(d, "the list to open", lambda: d.extents(d.entry(combo, link))[2] > 0)
    d.shot("hotplug-list-open")
    # An entry reports the width of its text, which may pass the list's edge: clicked near
    # its left end.
    d.click_field(d.entry(combo, link))
    wait_state(d, "the chosen port in the field", lambda: d.text(field) == link)
    d.click(d.control("Open"))
    wait_state(d, "the chosen port to open", lambda: d.status() == "Open serial port")
    d.click(d.control("Version"))
    wait_state(d, "the device's version", lambda: d.text(d.control("Version field")) == "1.2.10")
    d.shot("hotplug-port-opened")
    d.click(d.control("Close"))
    wait_state(d, "the port to close", lambda: "Open" in d.available())

    # The chosen port goes: its entry goes, its text stays in the field.
    device.terminate()
    device.wait(timeout=WAIT)
    wait_port_list(d, "the port gone from the list", lambda: link not in d.entries(combo))
    expect_eq(d.text(field), link, "the field after the chosen port went")
    d.shot("hotplug-port-removed")

    d.key("alt+F4")
    expect_eq(tool.wait(timeout=WAIT), 0, "tellwick's exit status")



def boxes_scenario(d, bin_dir, out_dir, x):
    """Boxes hold nothing up: Start again while "Done" is still up, and the second update
    completes exactly while the box waits; a failure box left open, and Get is still
    answered. The boxes come one at a time, the second "Done" after the first is dismissed."""
    image_out = os.path.join(out_dir, "device-received.bin")
    summary = os.path.join(out_dir, "device-summary.jsonl")
    image, device, tool = start_tool_with_image(
        d, bin_dir, x, "--image-out", image_out, "--summary", summary)

    def updates_done():
        if not os.path.exists(summary):
            return []
        with open(summary) as f:
            return [json.loads(line) for line in f if line.strip()]

    d.click(d.control("Start"))
    wait_state(d, "the Done box", lambda: d.box("Done") is not None)
    expect_eq(d.available(), PORT_OPEN, "controls while the Done box is up")
    d.click(d.control("Start"))  # beside the box, which stays up
    wait_state(d, "the second update to reach the device's end",
               lambda: len(updates_done()) == 2)
    wait_state(d, "the second update's 100%", lambda: d.percent() == "100%")
    second = updates_done()[1]
    expect_eq((second["image_size"], second["violations"]), (IMAGE_SIZE, 0),
              "image size and violations of the second update")
    with open(image_out, "rb") as f:
        expect(f.read() == image, "the second update's image differs from the file")
    expect_eq(len([w for w in d.windows() if w.name != CAPTION]), 1,
              "boxes up at once (the second Done waits for the first)")
    d.shot("second-update-done-under-first-box")
    # The main window has the keyboard since the second Start: the boxes are clicked.
    first = d.window_ids("tellwick")
    d.click(d.find(d.box("Done"), d.pyatspi.ROLE_PUSH_BUTTON, "OK"))
    wait_state(d, "the second Done box after the first",
               lambda: d.window_ids("tellwick") and not set(d.window_ids("tellwick")) & set(first)
               and d.box("Done") is not None)
    expect_eq(d.percent(), "100%", "the second update's display after the first box")
    d.click(d.find(d.box("Done"), d.pyatspi.ROLE_PUSH_BUTTON, "OK"))
    wait_state(d, "the Done boxes to go", lambda: d.box("Done") is None)
    wait_state(d, "the display to return to 0%",
               lambda: d.percent() == "0%" and d.progress() == 0)

    # A failure box left open: the device is still heard.
    close_port_and_end_device(d, device)
    half = IMAGE_SIZE // 128 // 2
    liar_link = os.path.join(x.runtime_dir, "ttyTW1")
    liar = spawn_device(x, bin_dir, liar_link, "--done-after", str(half))
    open_port(d, liar_link)
    d.click(d.control("Start"))
    reason = (f"The device reported Done after {half} of {IMAGE_SIZE // 128} blocks. "
              "The firmware was not completely written; run the update again.")
    wait_state(d, "the failure box", lambda: d.box(reason) is not None)
    # Get, which the box leaves in sight: the temperature is read while the box is up.
    d.click(d.control("Get"))
    wait_state(d, "the temperature while the failure box is up",
               lambda: d.text(d.control("Temperature read")) == "25.5")
    expect(d.box(reason) is not None, "the failure box went by itself")
    d.shot("temperature-under-failure-box")
    d.click(d.find(d.box(reason), d.pyatspi.ROLE_PUSH_BUTTON, "OK"))
    wait_state(d, "the failure box to go", lambda: d.box(reason) is None)
    d.click(d.control("Close"))
    wait_state(d, "the port to close", lambda: d.available() == STARTUP)
    d.key("alt+F4")
    expect_eq(tool.wait(timeout=WAIT), 0, "tellwick's exit status")
    liar.terminate()
    liar.wait(timeout=WAIT)


PORT_QUESTION = ("Closing the port stops it halfway, which can leave the device unable to start. "
                 "Close anyway?")
WINDOW_QUESTION = ("Closing the window stops it halfway, which can leave the device unable to "
                   "start. Close anyway?")


def close_question_scenario(d, bin_dir, out_dir, x):
    """The close question is about the update that runs: when that update ends while the
    question is up, the question goes as if answered No, nothing is closed, and the box the
    update's end brings stands in front with the keyboard. First Close (the port's button)
    while the device holds back its DoneNotice, then Escape (the window's close) during the
    erase of a device that will report Done early."""
    # The DoneNotice 6 s after the last block's acceptance: the question is up by then.
    _, device, tool = start_tool_with_image(d, bin_dir, x, "--done-delay-ms", "6000")

    d.click(d.control("Start"))
    waiting = "Waiting for the device to confirm"
    wait_state(d, "the wait for the device's DoneNotice", lambda: d.status() == waiting)
    d.click(d.control("Close"))
    wait_state(d, "Close's question", lambda: d.box(PORT_QUESTION) is not None)
    expect(d.box(WINDOW_QUESTION) is None, "the Close button asks about closing the window")
    expect_box_in_front(d, "An update is running.")
    d.shot("close-port-question")
    # Left up: the device confirms, the question goes and "Done" takes its place.
    wait_state(d, "the question to go once the update is done",
               lambda: d.box(PORT_QUESTION) is None)
    wait_state(d, "the Done box", lambda: d.box("Done") is not None)
    expect_box_in_front(d, "Done")
    expect_eq(len([w for w in d.windows() if w.name != CAPTION]), 1, "boxes up with Done")
    expect_eq(d.percent(), "100%", "percentage under Done")
    wait_state(d, "the status bar to say Done", lambda: d.status() == "Done")
    expect_eq(d.available(), PORT_OPEN, "controls under Done (the port was not closed)")
    d.shot("question-withdrawn-done-in-front")
    d.key("Return")
    wait_state(d, "Enter to dismiss the Done box", lambda: d.box("Done") is None)
    wait_state(d, "the display to return to 0%",
               lambda: d.percent() == "0%" and d.progress() == 0)
    expect_eq(d.available(), PORT_OPEN, "controls after Done (the port still open)")
    close_port_and_end_device(d, device)

    # Escape during a long erase; the device then reports Done after 10 blocks.
    liar_link = os.path.join(x.runtime_dir, "ttyTW1")
    liar = spawn_device(x, bin_dir, liar_link, "--erase-ms", "5000", "--done-after", "10")
    open_port(d, liar_link)
    d.click(d.control("Start"))
    wait_state(d, "the update to start", lambda: d.available() == UPDATING)
    d.key("Escape")
    wait_state(d, "the window's question", lambda: d.box(WINDOW_QUESTION) is not None)
    expect_eq(d.progress(), 0, "progress when the question came (the erase still running)")
    blocks = IMAGE_SIZE // 128
    what = f"The device reported Done after 10 of {blocks} blocks."
    reason = what + " The firmware was not completely written; run the update again."
    wait_state(d, "the question to go once the update has failed",
               lambda: d.box(WINDOW_QUESTION) is None)
    wait_state(d, "the failure box", lambda: d.box(reason) is not None)
    expect_box_in_front(d, reason)
    expect_eq(d.status(), what, "status under the failure box")
    d.shot("question-withdrawn-failure-in-front")
    d.key("Return")
    wait_state(d, "Enter to dismiss the failure box", lambda: d.box(reason) is None)
    expect(d.main_window() is not None, "the window closed although the question was withdrawn")
    expect_eq(d.available(), PORT_OPEN, "controls after the failure (Start offered)")
    close_port_and_end_device(d, liar)
    d.key("alt+F4")
    expect_eq(tool.wait(timeout=WAIT), 0, "tellwick's exit status")


HELD = "The device is not taking data."
HELD_UPDATE = (re.escape(HELD) + r" .* took no data for [0-9.]+ s; hardware flow control "
               r"\(RTS/CTS\) may be holding the line\. The firmware was not completely written; "
               r"run the update again\.")
HELD_REQUEST = r".* took no data for [0-9.]+ s; .* The request was abandoned\."


def button_box_behind_queue_scenario(d, bin_dir, out_dir, x):
    """A button's box never opens over a box of the window's queue. A device that takes
    nothing more once block 20 has come: the update's write gives up and its failure box is
    up; then Get, whose write gives up on the held line too while that box is up. Get's box
    waits behind it, and the failure box has the keyboard again: Enter dismisses it, Get's box
    comes in front with the keyboard, and Enter dismisses that one."""
    _, device, tool = start_tool_with_image(d, bin_dir, x, "--hold-after-block", "20")

    d.click(d.control("Start"))
    wait_state(d, "the update's failure box", lambda: d.box_matching(HELD_UPDATE) is not None)
    expect_box_in_front(d, pattern=HELD_UPDATE)
    d.shot("update-failure-box")

    # The click takes the keyboard to the main window; the window's thread then waits on the
    # held write for about 2 s, and only the window manager answers meanwhile.
    d.click(d.control("Get"))
    wait_state(d, "the click on Get to give the main window the keyboard",
               lambda: d.active_window() in d.window_ids(CAPTION))
    wait_state(d, "a box to have the keyboard once Get has given up",
               lambda: d.active_window() in d.window_ids("tellwick"))
    d.shot("get-gave-up-under-failure-box")
    expect_eq(len([w for w in d.windows() if w.name != CAPTION]), 1,
              "boxes up once Get has given up (its box waits behind the failure box)")
    expect_eq(len(d.window_ids("tellwick")), 1, "box windows on the screen")
    expect_box_in_front(d, pattern=HELD_UPDATE)

    d.key("Return")
    wait_state(d, "Enter to dismiss the failure box and Get's box to come",
               lambda: d.box_matching(HELD_UPDATE) is None and d.box(HELD) is not None)
    box = expect_box_in_front(d, HELD)
    expect(d.find(box, d.pyatspi.ROLE_LABEL, pattern=HELD_REQUEST) is not None,
           "Get's box does not say that the request was abandoned")
    d.shot("get-box-in-front")
    d.key("Return")
    wait_state(d, "Enter to dismiss Get's box", lambda: d.box(HELD) is None)
    expect_eq([w.name for w in d.windows() if w.name != CAPTION], [], "boxes left up")
    expect_eq(d.available(), PORT_OPEN, "controls after both boxes (Start offered again)")
    close_port_and_end_device(d, device)
    d.key("alt+F4")
    expect_eq(tool.wait(timeout=WAIT), 0, "tellwick's exit status")


SCENARIOS = {"update": scenario, "line-faults": line_faults_scenario,
             "hotplug": hotplug_scenario, "boxes": boxes_scenario,
             "close-question": close_question_scenario,
             "button-box-behind-queue": button_box_behind_queue_scenario}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scenario", choices=sorted(SCENARIOS), default="update")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):  # what an earlier run left
        if os.path.isfile(os.path.join(args.out, old)):
            os.remove(os.path.join(args.out, old))
    started = time.monotonic()
    with XSession(screen="1024x768x24") as x:
        d = Driver(x, args.out)
        try:
            SCENARIOS[args.scenario](d, args.bin, args.out, x)
        except Exception:
            try:
                d.shot("failure")
            except Exception:
                pass
            raise
    if args.scenario == "update":
        placement(args.bin, args.out)
    print(f"passed in {time.monotonic() - started:.1f} s; screenshots in {args.out}")


if __name__ == "__main__":
    sys.exit(main())
