#!/usr/bin/env python3
"""End-to-end scenarios of the Linux shell: run_e2e.py SCENARIO --shell PATH
--start-page-host H:P --report-host H:P. Each scenario starts what it needs
and stops it again; exit status 0 means every check held."""

import argparse
import gettext
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pages  # noqa: E402
from harness import (DesktopStandins, Display, Failure, HandlerRecorder, ReportServer, Shell, StartPageServer,  # noqa: E402
                     WindowManager, children_of, port_is_free, stop_group, wait_for)
from harness import MemoryCgroup, PssSampler, pss_kib  # noqa: E402
from harness import (WESTON_BACKGROUND, WaylandDisplay, host_mark_present, page_rectangle,  # noqa: E402
                     parent_names, remove_host_mark, seen_by, web_process, web_processes)

# Generous: the machine may be loaded by a parallel build and other tests.
START_BOUND = 90
EXIT_BOUND = 30
QUIET = 2.0  # how long "nothing more arrives" is watched for


def check(condition, message):
    if not condition:
        raise Failure(message)


def holds_for(seconds, condition, message, every=0.2):
    """condition holds at every look for seconds; message may be a function,
    called only on a failure, for what it saw."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not condition():
            raise Failure(message() if callable(message) else message)
        time.sleep(every)


class Scenario:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.owned = []
        self.started = time.monotonic()
        for host in (args.start_page_host, args.report_host):
            wait_for(lambda: port_is_free(host), 60, "port of %s to be free" % host)

    def own(self, thing):
        self.owned.append(thing)
        return thing

    def display(self, width=1600, height=1000):
        return self.own(Display(width, height))

    def start_page(self, pages_by_source, routes=None):
        return self.own(StartPageServer(self.args.start_page_host, pages_by_source, routes))

    def report_server(self):
        return self.own(ReportServer(self.args.report_host))

    def data_home(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def shell(self, name, display, data_home, extra_env=None, wrapper=(), inner=(), bus=True):
        print("%6.1f s  start %s" % (time.monotonic() - self.started, name), flush=True)
        return self.own(Shell(self.args.shell, name, display, data_home, self.work, extra_env, wrapper, inner, bus))

    def end(self, shell, how=signal.SIGTERM):
        """Ends a run that must still be alive, and checks it ended cleanly."""
        check(shell.running(), "%s ended before it was asked to:\n%s" % (shell.name, shell.output()))
        shell.signal(how)
        status = shell.wait_exit(EXIT_BOUND)
        check(status == 0, "%s ended with status %s:\n%s" % (shell.name, status, shell.output()))
        left = shell.leftovers()
        check(not left, "%s left processes behind: %s" % (shell.name, left))

    def close(self):
        for thing in reversed(self.owned):
            try:
                thing.close()
            except Exception:  # noqa: BLE001 - cleanup goes on
                traceback.print_exc()
        if os.environ.get("QUORVEL_E2E_KEEP"):
            print("kept", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def page_is_active(server, count=1):
    """The window took the focus (and so ran its activation) and painted."""
    server.wait_beacon("painted", START_BOUND)
    wait_for(lambda: server.beacon_names().count("focus") >= count, START_BOUND, "the window to take the focus")


# --- window -------------------------------------------------------------------

def scenario_window(s):
    server = s.start_page({"win": pages.PLAIN})
    s.report_server()
    display = s.display(1600, 1000)
    shell = s.shell("Quorvel_win.bin", display, s.data_home("win"))
    server.wait_beacon("painted", START_BOUND)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    x, y, w, h = display.geometry(window)
    check((x, y, w, h) == (311, 136, 978, 727), "window at %s, expected (311, 136, 978, 727)" % ((x, y, w, h),))
    hints = display.prop(window, "_MOTIF_WM_HINTS")
    check(re.search(r"= 0x2, 0x0, 0x0", hints), "window is not undecorated: " + hints)
    check("not found" in display.prop(window, "WM_TRANSIENT_FOR"), "window has a transient parent")
    title = display.prop(window, "WM_NAME").partition("=")[2].strip()
    check(title in ("", '""'), "window has a title: " + title)
    check("_NET_WM_ICON(CARDINAL)" in display.prop(window, "_NET_WM_ICON"), "window has no icon")

    corners = [(x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)]

    def page_fills_window():
        pixel = display.pixels()
        return pixel and all(pixel(cx, cy) == pages.PAGE_COLOUR for cx, cy in corners) and \
            pixel(x - 1, y - 1) != pages.PAGE_COLOUR
    wait_for(page_fills_window, START_BOUND, "the page's colour at the window's corners")
    shot = os.path.join(s.args.artifacts, "e2e-window-1600x1000.png")
    display.screenshot(shot)
    print("screenshot:", shot)
    s.end(shell)

    small = s.display(800, 600)
    shell = s.shell("Quorvel_win.bin", small, s.data_home("win"))
    window = wait_for(small.shell_window, START_BOUND, "the shell's window at 800x600")
    x, y, w, h = small.geometry(window)
    check((x, y, w, h) == (0, 0, 978, 727), "window at %s on 800x600, expected (0, 0, 978, 727)" % ((x, y, w, h),))
    s.end(shell)


# --- install report -----------------------------------------------------------

def local_stamp():
    return time.strftime("%Y%m%d%H%M%S", time.localtime())


def check_worked_example(head, source, before, after, report_host):
    lines = head.split(b"\r\n")
    check(len(lines) == 6 and lines[4:] == [b"", b""], "report head is not five lines: %r" % head)
    match = re.fullmatch(rb"GET /api/report/install\?soft_id=quorvel_win&source=" + re.escape(source.encode()) +
                         rb"&device_code=(\d{15,19}) HTTP/1\.1", lines[0])
    check(match, "unexpected request line %r" % lines[0])
    stamp = match.group(1)[:14].decode()
    check(before <= stamp <= after, "device code %s does not begin with the local time (%s..%s)" %
          (match.group(1).decode(), before, after))
    check(lines[1:4] == [b"Host: " + report_host.encode(), b"Accept: application/json",
                         b"Accept-Encoding: identity"], "unexpected header lines %r" % lines[1:4])


def first_run(s, tag, display, data, server, reports, extra_env=None):
    """Starts Quorvel_<tag>.bin with no marker: the start page is asked with
    the tag, one install report like the worked example goes out, and the
    marker folder is there."""
    before = local_stamp()
    shell = s.shell("Quorvel_%s.bin" % tag, display, data, extra_env)
    wait_for(lambda: "GET /quorvl/index1.html?source=%s HTTP/1.1" % tag in server.lines(), START_BOUND,
             "the start page request with source=" + tag)
    wait_for(reports.count, START_BOUND, "the install report")
    after = local_stamp()
    check_worked_example(reports.all()[0], tag + "_test", before, after, s.args.report_host)
    check(os.path.isdir(os.path.join(data, tag)), "the marker folder %s is missing" % tag)
    return shell


def scenario_report(s):
    server = s.start_page({"t1": pages.PLAIN})
    reports = s.report_server()
    display = s.display()
    data = s.data_home("t1")

    shell = first_run(s, "t1", display, data, server, reports)

    # Focus away and back: no second activation.
    page_is_active(server)
    window = display.shell_window()
    display.focus_root()
    wait_for(lambda: "blur" in server.beacon_names(), START_BOUND, "the window to lose the focus")
    display.focus(window)
    page_is_active(server, 2)
    time.sleep(QUIET)
    check(reports.count() == 1, "focus coming back sent another report")
    s.end(shell)

    # The marker is there: the second run sends nothing.
    server.reset_beacons()
    shell = s.shell("Quorvel_t1.bin", display, data)
    page_is_active(server)
    time.sleep(QUIET)
    check(reports.count() == 1, "a second run sent a report")
    s.end(shell)

    # A file in place of the folder: a report on every run.
    data = s.data_home("file")
    with open(os.path.join(data, "t1"), "w") as f:
        f.write("not a folder")
    for run in (1, 2):
        shell = s.shell("Quorvel_t1.bin", display, data)
        wait_for(lambda: reports.count() == 1 + run, START_BOUND, "report %d with a file in place of the marker" % run)
        s.end(shell)

    # A report server that refuses connections: the folder is still made,
    # and the next run sends nothing.
    reports.close()
    s.owned.remove(reports)
    data = s.data_home("refused")
    server.reset_beacons()
    shell = s.shell("Quorvel_t1.bin", display, data)
    page_is_active(server)
    wait_for(lambda: os.path.isdir(os.path.join(data, "t1")), START_BOUND, "the marker after a refused report")
    s.end(shell)
    reports = s.report_server()
    server.reset_beacons()
    shell = s.shell("Quorvel_t1.bin", display, data)
    page_is_active(server)
    time.sleep(QUIET)
    check(reports.count() == 0, "the run after a refused report sent one")
    s.end(shell)


# --- close marker -------------------------------------------------------------

def scenario_close(s):
    routes = {
        "/frame": lambda r: (200, {"Content-Type": "text/html"}, pages.FRAME.encode()),
        "/redirect": lambda r: (302, {"Location": "/bye/redirect?c100100"}, b""),
        "/next": lambda r: (200, {"Content-Type": "text/html"}, pages.NEXT_UPPER.encode()),
        "/next2": lambda r: (200, {"Content-Type": "text/html"}, pages.NEXT_SHORT.encode()),
    }
    server = s.start_page(pages.CLOSE_PAGES, routes)
    reports = s.report_server()
    display = s.display()
    data = s.data_home("close")
    for how in ("link", "blank", "script", "frame", "form", "redirect"):
        server.reset_beacons()
        shell = s.shell("Quorvel_%s.bin" % how, display, data)
        page_is_active(server)
        if how in ("link", "blank"):
            window = display.shell_window()
            x, y, w, h = display.geometry(window)
            started = time.monotonic()
            display.click(x + w // 2, y + h // 2)
        else:
            started = server.wait_beacon("go", START_BOUND)
        status = shell.wait_exit(EXIT_BOUND)
        took = shell.ended - started
        check(status == 0, "%s: status %s:\n%s" % (how, status, shell.output()))
        check(took <= 2.0, "%s: the program took %.2f s to end after the navigation" % (how, took))
        left = shell.leftovers()
        check(not left, "%s: processes left behind: %s" % (how, left))
        seen = [line for line in server.lines() if "c100100" in line]
        check(not seen, "%s: a server saw the marker: %s" % (how, seen))
        print("%s: ended %.2f s after the navigation" % (how, took))
    check(any(line.startswith("GET /redirect ") for line in server.lines()), "the redirect was never requested")
    check(not any(b"c100100" in head for head in reports.all()), "the report server saw the marker")

    # Near misses go on.
    server.reset_beacons()
    shell = s.shell("Quorvel_near.bin", display, data)
    server.wait_beacon("near-done", START_BOUND)
    lines = server.lines()
    check(any(line.startswith("GET /next?C100100 ") for line in lines), "C100100 was not requested")
    check(any(line.startswith("GET /next2?c10010 ") for line in lines), "c10010 was not requested")
    time.sleep(QUIET)
    s.end(shell)


# --- ending -------------------------------------------------------------------

def scenario_ending(s):
    server = s.start_page({"*": pages.PLAIN})
    reports = s.report_server()
    display = s.display()
    data = s.data_home("ending")

    shell = s.shell("Quorvel_term.bin", display, data)
    page_is_active(server)
    s.end(shell, signal.SIGTERM)

    server.reset_beacons()
    shell = s.shell("Quorvel_close.bin", display, data)
    page_is_active(server)
    display.send_delete_window(display.shell_window())
    status = shell.wait_exit(EXIT_BOUND)
    check(status == 0, "close request: status %s:\n%s" % (status, shell.output()))
    left = shell.leftovers()
    check(not left, "close request: processes left behind: %s" % left)

    # A SIGTERM inside the start-up pump, before any main loop runs: the
    # pump is the only place where the main thread sleeps.
    reports_before = reports.count()
    shell = s.shell("Quorvel_pump.bin", display, data)
    pid = shell.pid()
    wait_for_pump(pid)
    os.kill(pid, signal.SIGTERM)
    status = shell.wait_exit(EXIT_BOUND)
    check(status == 0, "SIGTERM in the pump: status %s:\n%s" % (status, shell.output()))
    left = shell.leftovers()
    check(not left, "SIGTERM in the pump: processes left behind: %s" % left)
    print("SIGTERM in the pump: reports sent by that run: %d" % (reports.count() - reports_before))

    # SIGHUP and SIGINT as early as the browser's first process exists.
    for signum in (signal.SIGHUP, signal.SIGINT):
        shell = s.shell("Quorvel_early.bin", display, data)
        pid = shell.pid()
        wait_for(lambda: children_of(pid), START_BOUND, "the browser's first process")
        os.kill(pid, signum)
        status = shell.wait_exit(EXIT_BOUND)
        check(status == 0, "early %s: status %s:\n%s" % (signum.name, status, shell.output()))
        left = shell.leftovers()
        check(not left, "early %s: processes left behind: %s" % (signum.name, left))


def wait_for_pump(pid):
    """Until the main thread sleeps in clock_nanosleep (x86-64 call 230).
    Polled without pause: the whole pump lasts about 60 ms."""
    deadline = time.monotonic() + START_BOUND
    path = "/proc/%d/syscall" % pid
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                if f.read().split(" ", 1)[0] == "230":
                    return
        except OSError:
            pass
    raise Failure("the start-up pump was never seen")


# --- cookies ------------------------------------------------------------------

def scenario_cookies(s):
    token = os.urandom(8).hex()
    # The start page signs in through a resource that sets a persistent cookie.
    signin = pages.page("<script>var x = new XMLHttpRequest(); x.open('GET', '/signin', false); x.send();"
                        "beacon('signed-in');</script>")
    routes = {"/signin": lambda r: (200, {"Set-Cookie": "qsession=%s; Max-Age=86400; Path=/" % token,
                                          "Content-Type": "text/plain"}, b"ok")}
    server = s.start_page({"*": signin}, routes)
    s.report_server()
    display = s.display()
    data = s.data_home("cookies")

    shell = s.shell("Quorvel_cookie.bin", display, data)
    server.wait_beacon("signed-in", START_BOUND)
    page_is_active(server)
    s.end(shell)

    def start_page_headers():
        with server.lock:
            return next((h for _, line, h in server.requests if line.startswith("GET /quorvl/index1.html")), None)
    with server.lock:
        server.requests.clear()
    shell = s.shell("Quorvel_cookie.bin", display, data)
    headers = wait_for(start_page_headers, START_BOUND, "the start page request of the second run")
    check("qsession=" + token in headers.get("Cookie", ""), "the cookie did not survive the restart: %r" % headers)
    s.end(shell)

    # The session is the user's alone: the folders that hold it are 0700,
    # those an earlier version left open included; a data folder that links
    # elsewhere is not changed through the link.
    browser = [os.path.join(data, "quorvel-browser"), os.path.join(s.work, "cache", "quorvel-browser")]
    mode = lambda path: stat.S_IMODE(os.lstat(path).st_mode)
    check([mode(p) for p in browser] == [0o700, 0o700], "the session's folders are %s" %
          [oct(mode(p)) for p in browser])
    for path in browser:
        os.chmod(path, 0o755)
    shell = s.shell("Quorvel_cookie.bin", display, data)
    wait_for(lambda: [mode(p) for p in browser] == [0o700, 0o700], START_BOUND, "the open folders to be closed")
    s.end(shell)
    linked = s.data_home("linked")
    elsewhere = s.data_home("elsewhere")
    os.chmod(elsewhere, 0o755)
    os.symlink(elsewhere, os.path.join(linked, "quorvel-browser"))
    shell = s.shell("Quorvel_cookie.bin", display, linked)
    wait_for(lambda: os.path.exists(os.path.join(elsewhere, "cookies.sqlite")), START_BOUND, "the linked folder's cookies")
    s.end(shell)
    check(mode(elsewhere) == 0o755, "the linked data folder was changed to %s" % oct(mode(elsewhere)))


# --- desktops: GDK_SCALE, the web process sandbox, Wayland -----------------------

def scenario_scale(s):
    s.start_page({"*": pages.PLAIN})
    s.report_server()
    display = s.display(2400, 1600)
    shell = s.shell("Quorvel_scale.bin", display, s.data_home("scale"), {"GDK_SCALE": "2"})
    window = wait_for(display.shell_window, START_BOUND, "the shell's window at scale 2")
    geometry = display.geometry(window)
    # Centred in GDK's logical pixels (1200 x 800 here): the odd margin of 73
    # logical pixels rounds down to 36, so 72 device pixels from the top.
    check(geometry == (222, 72, 1956, 1454), "window at %s at scale 2, expected (222, 72, 1956, 1454)" % (geometry,))
    s.end(shell)


def check_sandboxed(shell, planted=(), reachable=()):
    """The shell's web process runs under bubblewrap and sees none of planted
    (paths that exist on the host) and every one of reachable."""
    web = wait_for(lambda: web_process(shell.pid()), START_BOUND, "the web process")
    chain = parent_names(web)
    check("bwrap" in chain, "the web process is not under bwrap: its parents are %s" % chain)
    for path in planted:
        check(os.path.exists(path), "the test's own file %s is missing" % path)
        check(not seen_by(web, path), "the web process sees %s" % path)
    for path in reachable:
        check(seen_by(web, path), "the web process does not see its own folder %s" % path)
    check("without a sandbox" not in shell.output(), "the shell ran without its sandbox:\n" + shell.output())
    return web


def plant(folder, name="planted-secret"):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("a file the web process must not see\n")
    return path


def scenario_sandbox(s):
    server = s.start_page({"*": pages.PLAIN})
    reports = s.report_server()
    display = s.display()
    data = s.data_home("sandbox")
    home = os.path.join(s.work, "home")
    cache = os.path.join(s.work, "cache")
    planted = [plant(home), plant(os.path.join(home, "Documents")), plant(data), plant(cache), plant(s.work)]
    shell = s.shell("Quorvel_box.bin", display, data, {"HOME": home})
    page_is_active(server)
    check_sandboxed(shell, planted, [os.path.join(cache, "quorvel-browser", "gstreamer-1.0")])
    s.end(shell)

    # Where bubblewrap cannot make its namespaces, the shell says so once and
    # shows its page unconfined. A failing bwrap stands in for refused user
    # namespaces, in a mount namespace of the run's own.
    wrapper, calls = failing_bwrap(s, "refused")
    server.reset_beacons()
    shell = s.shell("Quorvel_open.bin", display, s.data_home("unconfined"), wrapper=wrapper)
    page_is_active(server)
    wait_for(lambda: reports.count() == 2, START_BOUND, "the unconfined run's report")
    check_unconfined(shell, "bwrap: setting up uid map: Permission denied")
    check(os.path.exists(calls), "bwrap was never tried")
    s.end(shell)

    # A bubblewrap that never answers holds the start only for the probe's
    # bound; the page then shows unconfined, and the reason is told.
    wrapper, calls = failing_bwrap(s, "stuck", stuck=True)
    server.reset_beacons()
    started = time.monotonic()
    shell = s.shell("Quorvel_stuck.bin", display, s.data_home("stuck"), wrapper=wrapper)
    page_is_active(server)
    check(time.monotonic() - started < START_BOUND, "the stuck bwrap held the start")
    check_unconfined(shell, "bubblewrap did not finish within 3 s")
    s.end(shell)

    # With the session bus socket directly in "/", WebKit's D-Bus proxy would
    # leave /.flatpak-info on the host: the shell does not even try bwrap
    # (here a stand-in, so that nothing could reach the host's root).
    wrapper, calls = failing_bwrap(s, "unused")
    server.reset_beacons()
    shell = s.shell("Quorvel_rootbus.bin", display, data, wrapper=wrapper,
                    inner=["env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/quorvel-e2e-absent-bus"])
    page_is_active(server)
    check_unconfined(shell, "the session bus socket /quorvel-e2e-absent-bus is directly in /")
    check(not os.path.exists(calls), "bwrap was run: %s" % (os.path.exists(calls) and open(calls).read()))
    s.end(shell)


def failing_bwrap(s, name, stuck=False):
    """A wrapper that runs the shell in a mount namespace of its own where
    /usr/bin/bwrap fails as where user namespaces are refused (or, stuck,
    never ends), and the file that records each call of it."""
    check(os.geteuid() == 0, "this check needs root, for a private mount namespace")
    stub = os.path.join(s.work, "bwrap-" + name)
    calls = stub + ".calls"
    with open(stub, "w") as f:
        f.write("#!/bin/sh\necho \"$*\" >> '%s'\n" % calls +
                ("exec sleep 600\n" if stuck else
                 "echo 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n"))
    os.chmod(stub, 0o755)
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            'mount --bind "$0" /usr/bin/bwrap && exec "$@"', stub], calls


def check_unconfined(shell, reason):
    web = wait_for(lambda: web_process(shell.pid()), START_BOUND, "the web process")
    check("bwrap" not in parent_names(web), "the unconfined run's web process is under bwrap")
    said = [line for line in shell.output().splitlines() if "sandbox" in line]
    check(said == ["quorvel: web content runs without a sandbox: " + reason], "the unconfined run said %s" % said)


def undecorated_at(pixel, size, x, y, w, h, margin=24):
    """Nothing but weston's background in a band around the rectangle, as far
    as the output goes: no title bar, border or shadow."""
    for offset in range(1, margin, 3):
        for t in range(0, max(w, h), 7):
            for px, py in ((x + min(t, w - 1), y - offset), (x + min(t, w - 1), y + h - 1 + offset),
                           (x - offset, y + min(t, h - 1)), (x + w - 1 + offset, y + min(t, h - 1))):
                if 0 <= px < size[0] and 0 <= py < size[1] and pixel(px, py) != WESTON_BACKGROUND:
                    return False
    return True


def scenario_wayland(s):
    by_source = {"wl": pages.PLAIN}
    server = s.start_page(by_source)
    reports = s.report_server()
    display = s.own(WaylandDisplay(1600, 1000, s.work))
    data = s.data_home("wayland")
    home = os.path.join(s.work, "home")
    planted = [plant(home)]

    shell = first_run(s, "wl", display, data, server, reports, {"HOME": home})
    page_is_active(server)

    # The compositor places the window; its size and lack of decorations are
    # the shell's.
    display.x11.run("xdotool", "mousemove", "0", "0")  # weston's pointer out of the way

    def window_rectangle():
        pixel = display.pixels()
        size = (display.width, display.height)
        found = pixel and page_rectangle(pixel, *size, pages.PAGE_COLOUR)
        return found and found[2:] == (978, 727) and undecorated_at(pixel, size, *found) and found
    try:
        x, y, w, h = wait_for(window_rectangle, START_BOUND, "a 978 x 727 undecorated window of the page's colour")
    finally:
        shot = os.path.join(s.args.artifacts, "e2e-wayland-1600x1000.png")
        display.screenshot(shot)
        print("screenshot:", shot)
    print("weston put the window at (%d, %d)" % (x, y))
    check_sandboxed(shell, planted)
    time.sleep(QUIET)
    check(reports.count() == 1, "more than one report: %d" % reports.count())

    display.close_toplevel()
    status = shell.wait_exit(EXIT_BOUND)
    check(status == 0, "close request: status %s:\n%s" % (status, shell.output()))
    left = shell.leftovers()
    check(not left, "close request: processes left behind: %s" % left)

    # The marker is there: no report; the page navigates to the close marker.
    by_source["wl"] = pages.CLOSE_PAGES["script"]
    server.reset_beacons()
    shell = s.shell("Quorvel_wl.bin", display, data, {"HOME": home})
    started = server.wait_beacon("go", START_BOUND)
    status = shell.wait_exit(EXIT_BOUND)
    took = shell.ended - started
    check(status == 0, "close marker: status %s:\n%s" % (status, shell.output()))
    check(took <= 2.0, "close marker: the program took %.2f s to end after the navigation" % took)
    left = shell.leftovers()
    check(not left, "close marker: processes left behind: %s" % left)
    check(reports.count() == 1, "the run with the marker sent a report")
    check(not any("c100100" in line for line in server.lines()), "the server saw the close marker")


# --- the browser's keys -------------------------------------------------------

def last_width(server):
    widths = [name for name in server.beacon_names() if name.startswith("width-")]
    return int(widths[-1][6:]) if widths else None


def at_zoom(server, level):
    """The page's width in CSS pixels is the window's over the zoom level."""
    width = last_width(server)
    return width is not None and abs(width - 978 / level) <= 1.5


def start_page_requests(server):
    with server.lock:
        return [h for _, line, h in server.requests if line.startswith("GET /quorvl/index1.html")]


def print_dialog(display):
    out = display.run("xdotool", "search", "--onlyvisible", "--name", "^Print$", check=False)
    return out.split()[0] if out.split() else None


def escape_print_dialog(display, keys, what):
    """Escape on the open print dialog until it has gone: a dialog just
    mapped may not take the focus yet, with no window manager to give it."""
    def gone():
        dialog = print_dialog(display)
        if dialog:
            display.focus(dialog)
            keys("Escape")
            time.sleep(0.5)
        return not print_dialog(display)
    wait_for(gone, START_BOUND, what + " to close")


def second_window(display, main):
    out = display.run("xdotool", "search", "--onlyvisible", "--classname", "^quorvel$", check=False)
    return next((window for window in out.split() if window != main), None)


def scenario_keys(s):
    display = s.display()
    s.report_server()
    data = s.data_home("keys")
    routes = {"/second": lambda r: (200, {"Content-Type": "text/html"}, pages.KEYS_SECOND.encode()),
              "/popup": lambda r: (200, {"Content-Type": "text/html"}, pages.KEYS_POPUP.encode())}
    server = s.start_page({"keys": pages.KEYS_START, "printloop": pages.PRINT_LOOP}, routes)
    # The start-page server resets every connection at start: WebKit's error
    # page is shown.
    server.resetting = True
    shell = s.shell("Quorvel_keys.bin", display, data)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    x, y, w, h = display.geometry(window)

    def error_page_shown():
        # Its one line of dark text at the top left, on white.
        pixel = display.pixels()
        return pixel and pixel(x + w // 2, y + h // 2) == (255, 255, 255) and \
            any(max(pixel(px, py)) < 128 for px in range(x + 5, x + 200) for py in range(y + 8, y + 24))
    wait_for(error_page_shown, START_BOUND, "WebKit's error page")
    display.screenshot(os.path.join(s.args.artifacts, "e2e-keys-error-page.png"))
    keys = lambda *names: display.run("xdotool", "key", "--clearmodifiers", *names)

    # The shell tries again by itself; F5 comes just after a try, well before
    # the next.
    tried = len(server.reset_times("/quorvl/"))
    wait_for(lambda: len(server.reset_times("/quorvl/")) > tried, START_BOUND, "the shell's next try")
    server.resetting = False
    display.focus(window)
    keys("F5")
    page_is_active(server)
    check("webgl-false" in server.beacon_names(), "WebGL is on: %s" % server.beacon_names())
    check(len(start_page_requests(server)) == 1, "F5 on the error page: %d start page requests" %
          len(start_page_requests(server)))
    keys("F5")
    wait_for(lambda: len(start_page_requests(server)) == 2, START_BOUND, "the start page again after F5")
    keys("ctrl+shift+r")
    wait_for(lambda: len(start_page_requests(server)) == 3, START_BOUND, "the start page again after Ctrl+Shift+R")
    past_cache = start_page_requests(server)[2]
    check("no-cache" in past_cache.get("Cache-Control", "") + past_cache.get("Pragma", ""),
          "Ctrl+Shift+R did not reload past the cache: %r" % past_cache)

    # Zoom: the page grows, so its width in CSS pixels shrinks.
    wait_for(lambda: last_width(server) == 978, START_BOUND, "the page's width of 978")
    keys("ctrl+plus")
    wait_for(lambda: at_zoom(server, 1.1), START_BOUND, "the page zoomed to 110 %")
    keys("ctrl+0")
    wait_for(lambda: last_width(server) == 978, START_BOUND, "the page back at 100 %")
    display.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 3), "keydown", "ctrl", "click", "5",
                "keyup", "ctrl")
    wait_for(lambda: at_zoom(server, 0.9), START_BOUND, "Ctrl+wheel zooming out")
    keys("ctrl+0")
    wait_for(lambda: last_width(server) == 978, START_BOUND, "the page back at 100 % after the wheel")

    # Find: the bar opens over the top right of the page and takes the typing.
    def bar_shown():
        pixel = display.pixels()
        return pixel and pixel(x + w - 60, y + 12) != pages.PAGE_COLOUR
    keys("ctrl+f")
    # The key goes by the page first: the bar opens once the page has let it go.
    wait_for(bar_shown, START_BOUND, "the find bar")
    display.run("xdotool", "type", "--delay", "50", "needle")
    server.wait_beacon("selected-needle-2", START_BOUND)
    keys("Return")
    server.wait_beacon("selected-needle-32", START_BOUND)
    keys("shift+Return", "shift+Return")
    server.wait_beacon("selected-needle-53", START_BOUND)
    shot = os.path.join(s.args.artifacts, "e2e-keys-find-bar.png")
    display.screenshot(shot)
    print("screenshot:", shot)
    check(not any(name.startswith("key-") for name in server.beacon_names()), "the page saw the find bar's typing")
    keys("Escape")
    wait_for(lambda: not bar_shown(), START_BOUND, "the find bar to close")
    keys("j")
    server.wait_beacon("key-j", START_BOUND)

    # Print: the dialog opens, Escape closes it, the program goes on.
    keys("ctrl+p")
    wait_for(lambda: print_dialog(display), START_BOUND, "the print dialog")
    display.screenshot(os.path.join(s.args.artifacts, "e2e-keys-print.png"))
    escape_print_dialog(display, keys, "the print dialog")
    check(shell.running(), "the program ended with the print dialog:\n" + shell.output())
    display.focus(window)

    # Back and forward; the second page keeps Ctrl+F for itself.
    server.reset_beacons()
    display.click(x + 100, y + h - 100)
    server.wait_beacon("pageshow-second", START_BOUND)
    wait_for(lambda: "focus" in server.beacon_names(), START_BOUND, "the second page to take the focus")
    keys("ctrl+f")
    server.wait_beacon("page-ctrl-f", START_BOUND)
    time.sleep(QUIET)
    check(not bar_shown(), "a find bar opened over a page that took Ctrl+F")
    keys("alt+Left")
    wait_for(lambda: "pageshow-start" in server.beacon_names(), START_BOUND, "Alt+Left to the start page")
    keys("alt+Right")
    wait_for(lambda: server.beacon_names().count("pageshow-second") >= 2, START_BOUND, "Alt+Right to the second page")

    # A zoom level is kept for the next start, inside the browser's folder.
    keys("ctrl+plus", "ctrl+plus")
    wait_for(lambda: at_zoom(server, 1.2), START_BOUND, "the page zoomed to 120 %")
    s.end(shell)
    with open(os.path.join(data, "quorvel-browser", "zoom-level")) as f:
        check(f.read() == "120\n", "the zoom level file does not hold 120")
    server.reset_beacons()
    shell = s.shell("Quorvel_keys.bin", display, data)
    server.wait_beacon("painted", START_BOUND)
    wait_for(lambda: last_width(server) is not None, START_BOUND, "the page's width")
    check(at_zoom(server, 1.2), "the next start shows the page %s wide, not at 120 %%" % last_width(server))
    # The page's own print(): WebKit's dialog, which runs a loop of its own,
    # does not hold the end of the session either.
    display.focus(wait_for(display.shell_window, START_BOUND, "the shell's window"))
    keys("q")
    wait_for(lambda: print_dialog(display), START_BOUND, "the page's print dialog")
    s.end(shell)

    # Whatever else the file holds, the page starts at 100 %; a FIFO in its
    # place, which nobody writes, holds up nothing.
    zoom_file = os.path.join(data, "quorvel-browser", "zoom-level")
    with open(zoom_file, "w") as f:
        f.write("1200000000\n")
    server.reset_beacons()
    shell = s.shell("Quorvel_keys.bin", display, data)
    wait_for(lambda: last_width(server) is not None, START_BOUND, "the page's width")
    check(last_width(server) == 978, "a broken zoom file gave a page %s wide" % last_width(server))
    s.end(shell)
    os.remove(zoom_file)
    os.mkfifo(zoom_file)
    server.reset_beacons()
    shell = s.shell("Quorvel_keys.bin", display, data)
    wait_for(lambda: last_width(server) is not None, START_BOUND, "the page's width with a FIFO for a zoom file")
    check(last_width(server) == 978, "a FIFO zoom file gave a page %s wide" % last_width(server))
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    # A second window of the shell has the same keys.
    display.click(x + w - 100, y + h - 100)
    popup = wait_for(lambda: second_window(display, window), START_BOUND, "the second window")
    server.wait_beacon("popup-width-978", START_BOUND)
    display.focus(popup)
    keys("ctrl+minus")
    wait_for(lambda: any(name.startswith("popup-width-108") for name in server.beacon_names()), START_BOUND,
             "the second window zoomed to 90 %")
    # An open print dialog does not hold the end of the session.
    display.focus(window)
    keys("ctrl+p")
    wait_for(lambda: print_dialog(display), START_BOUND, "the print dialog")
    s.end(shell)

    # A page's print() in a loop: after two cancels its script prints no
    # more, and the window can be closed; Ctrl+P still prints.
    step(s, "a print() loop")
    shell = s.shell("Quorvel_printloop.bin", display, data)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    for cancel in (1, 2):
        wait_for(lambda: print_dialog(display), START_BOUND, "print dialog %d of the loop" % cancel)
        escape_print_dialog(display, keys, "print dialog %d" % cancel)
    holds_for(2 * QUIET, lambda: not print_dialog(display), "the page printed again after two cancels")
    display.focus(window)
    keys("ctrl+p")
    wait_for(lambda: print_dialog(display), START_BOUND, "Ctrl+P's print dialog")
    escape_print_dialog(display, keys, "Ctrl+P's print dialog")
    closing = time.monotonic()
    display.send_delete_window(window)
    status = shell.wait_exit(EXIT_BOUND)
    check(status == 0, "the close request ended the print loop's run with %s" % status)
    print("the close took %.1f s" % (time.monotonic() - closing))


# --- the browser's own interface ---------------------------------------------

def signin_route(token):
    return {"/signin": lambda r: (200, {"Set-Cookie": "qsession=%s; Path=/" % token, "Content-Type": "text/plain"},
                                  b"ok")}


def html_route(html):
    return lambda r: (200, {"Content-Type": "text/html; charset=utf-8"}, html.encode())


def windows_titled(display, title):
    out = display.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title), check=False)
    return out.split()


def no_save_dialog_nor_question(display):
    return not windows_titled(display, "Save File") and not windows_titled(display, "Download several files")


def visible_shell_windows(display):
    return display.run("xdotool", "search", "--onlyvisible", "--classname", "^quorvel$", check=False).split()


def click_tile(display, window, index):
    """Raises the window (second windows may cover it), then clicks the tile."""
    display.run("xdotool", "windowactivate", "--sync", window, check=False)
    x, y, _, _ = display.geometry(window)
    cx, cy = pages.tile_centre(index)
    display.click(x + cx, y + cy)


def start_page_loads(server):
    return [line for line in server.lines() if line.startswith("GET /quorvl/index1.html")]


def requests_other_than_beacons(server):
    return [line for line in server.lines() if not line.startswith("GET /beacon?")]


def scenario_popups(s):
    token = os.urandom(8).hex()
    report_host = s.args.report_host
    start_port = s.args.start_page_host.partition(":")[2]
    other_host = "http://localhost:%s/elsewhere?from=message" % start_port
    other_port = "http://%s/out-of-mail?x=1" % report_host
    mailto = "mailto:grace@quorvel.example?subject=Figures"
    scheme = "x-quorvel-test:open?id=7"
    main = pages.tiles(
        ("<a target='_blank' href='/second'", "</a>"),
        ("<button onclick=\"window.open('/compose', 'compose', 'width=480,height=360')\"", "</button>"),
        ("<a target='_blank' href='%s'" % other_host, "</a>"),
        ("<a target='_blank' href='%s'" % other_port, "</a>"),
        ("<a href='%s'" % mailto, "</a>"),
        ("<a href='%s'" % scheme, "</a>"),
        ("<iframe src='http://localhost:%s/handoff-frame'" % start_port, "</iframe>"),
        ("<button onclick=\"window.open('file:///etc/hostname')\"", "</button>"),
        ("<a target='_blank' href='file:///etc/hostname'", "</a>"),
        ("<a href='file:///etc/passwd'", "</a>"),
        ("<a href='data:text/html,<title>Data page</title>data'", "</a>"))
    routes = dict(signin_route(token), **{"/second": html_route(pages.SECOND), "/compose": html_route(pages.COMPOSE),
                                          "/handoff-frame": html_route(pages.HANDOFF_FRAME)})
    server = s.start_page({"*": main, "auto": pages.HANDOFF_AUTO}, routes)
    reports = s.report_server()
    display = s.display()
    s.own(WindowManager(display, s.work))
    data = s.data_home("popups")
    recorder = HandlerRecorder(data)
    shell = s.shell("Quorvel_popups.bin", display, data)
    server.wait_beacon("signed-in", START_BOUND)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")

    # A new-window link of the start page's site: a second window of the
    # same session, and the main window keeps its page.
    step(s, "a new-window link of the site")
    click_tile(display, window, 0)
    second = wait_for(lambda: windows_titled(display, "Second page"), START_BOUND, "the second window")
    with server.lock:
        headers = next((h for _, line, h in server.requests if line.startswith("GET /second ")), {})
    check("qsession=" + token in headers.get("Cookie", ""), "the second window's request had no cookie: %r" % headers)
    check("_NET_WM_ICON(CARDINAL)" in display.prop(second[0], "_NET_WM_ICON"), "the second window has no icon")
    check(window in visible_shell_windows(display) and len(start_page_loads(server)) == 1,
          "the main window lost its page")

    # window.open: the size it asks for, window.opener, and window.close().
    step(s, "window.open and window.close()")
    click_tile(display, window, 1)
    compose = wait_for(lambda: windows_titled(display, "Compose"), START_BOUND, "the window.open window")[0]
    server.wait_beacon("opener-yes", START_BOUND)
    _, _, w, h = display.geometry(compose)
    check((w, h) == (480, 360), "the window.open window is %dx%d, not 480x360" % (w, h))
    shot = os.path.join(s.args.artifacts, "e2e-popups.png")
    display.screenshot(shot)
    print("screenshot:", shot)
    x, y, w, h = display.geometry(compose)
    display.run("xdotool", "windowactivate", "--sync", compose, check=False)
    display.click(x + w // 2, y + h // 2)
    wait_for(lambda: not windows_titled(display, "Compose"), START_BOUND, "window.close() to close the window")
    time.sleep(QUIET)
    check(shell.running(), "closing the window.open window ended the program")

    # Links out of the site, and mailto:, go to the desktop's handlers; the
    # shell itself fetches nothing for them.
    for index, uri in ((2, other_host), (3, other_port), (4, mailto)):
        step(s, "hand-off of " + uri)
        before = len(requests_other_than_beacons(server))
        click_tile(display, window, index)
        wait_for(lambda: uri in recorder.uris(), START_BOUND, "the handler to be given " + uri)
        time.sleep(QUIET)
        check(len(requests_other_than_beacons(server)) == before,
              "the start-page server saw more: %s" % requests_other_than_beacons(server)[before:])
    check(recorder.uris() == [other_host, other_port, mailto], "the handler was given %s" % recorder.uris())
    check(not any(b"out-of-mail" in head for head in reports.all()), "the shell fetched the link to another port")
    check(window in visible_shell_windows(display) and len(start_page_loads(server)) == 1,
          "the main window lost its page")

    # The close button closes a second window, and only that one; the end of
    # the session closes the other too.
    click_tile(display, window, 0)
    wait_for(lambda: len(windows_titled(display, "Second page")) == 2, START_BOUND, "another second window")
    display.send_delete_window(windows_titled(display, "Second page")[0])
    wait_for(lambda: len(windows_titled(display, "Second page")) == 1, START_BOUND, "the closed second window to go")
    time.sleep(QUIET)
    check(shell.running() and window in visible_shell_windows(display), "closing a second window ended the program")

    # A window the page could not fill is not opened: a local file from a web
    # page, by script, by link, or by the context menu's item (which a local
    # file and a data: page do not get).
    shown = sorted(visible_shell_windows(display))
    for index, menu in ((7, False), (8, False), (9, True), (10, True)):
        step(s, "no window for tile %d" % index)
        if menu:
            display.run("xdotool", "windowactivate", "--sync", window, check=False)
            x, y, _, _ = display.geometry(window)
            cx, cy = pages.tile_centre(index)
            display.run("xdotool", "mousemove", str(x + cx), str(y + cy), "click", "3")
            wait_for(lambda: len(visible_shell_windows(display)) > len(shown), START_BOUND, "the context menu")
            # Where Open Link in New Window stood.
            display.run("xdotool", "key", "Down", "Down", "Return")
        else:
            click_tile(display, window, index)
        time.sleep(QUIET)
        check(sorted(visible_shell_windows(display)) == shown, "tile %d left windows %s" %
              (index, visible_shell_windows(display)))
        check(shell.running(), "tile %d ended the program:\n%s" % (index, shell.output()))

    # A program's own scheme asks first, naming the program; Escape says no.
    asked = "Open another program"
    for index, uri in ((5, scheme), (6, "x-quorvel-test:frame?id=8")):
        step(s, "a question before " + uri)
        click_tile(display, window, index)
        question = wait_for(lambda: windows_titled(display, asked), START_BOUND, "the question")[0]
        check(question in visible_shell_windows(display), "the question is no window of the shell")
        if index == 5:
            display.screenshot(os.path.join(s.args.artifacts, "e2e-popups-question.png"))
        press(display, asked, "Escape")
        time.sleep(QUIET)
        check(uri not in recorder.uris(), "%s started with the question answered no" % uri)
        click_tile(display, window, index)
        press(display, asked, "alt+o")
        wait_for(lambda: uri in recorder.uris(), START_BOUND, "the handler to be given " + uri)
    check(recorder.uris() == [other_host, other_port, mailto, scheme, "x-quorvel-test:frame?id=8"],
          "the handler was given %s" % recorder.uris())
    s.end(shell)

    # Scripts with no click hand nothing on and ask nothing: the page's own,
    # to a program's scheme and to mailto:, and the frame's of another origin.
    step(s, "a script's hand-offs with no click")
    before = recorder.uris()
    shell = s.shell("Quorvel_auto.bin", display, data)
    server.wait_beacon("auto-done", START_BOUND)
    holds_for(4, lambda: not windows_titled(display, asked), "a script raised the question")
    check(recorder.uris() == before, "a script launched %s" % recorder.uris()[len(before):])
    s.end(shell)


def attachment_route(name, body):
    return lambda r: (200, {"Content-Type": "application/octet-stream",
                            "Content-Disposition": 'attachment; filename="%s"' % name}, body)


def broken_download(hang_up):
    """Promises more than it sends, then hangs up when hang_up is set."""
    def answer(r):
        r.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      b"Content-Disposition: attachment; filename=\"broken.bin\"\r\n"
                      b"Content-Length: 1000000\r\n\r\n" + b"x" * 1000)
        r.wfile.flush()
        hang_up.wait(START_BOUND)
        r.close_connection = True
        r.connection.shutdown(socket.SHUT_RDWR)
    return answer


def short_download(name, promised, sent):
    """Declares promised bytes, sends sent of them, and closes."""
    def answer(r):
        r.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      b"Content-Disposition: attachment; filename=\"%s\"\r\n"
                      b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (name.encode(), promised) +
                      b"s" * sent)
        r.wfile.flush()
        r.close_connection = True
    return answer


def new_shell_window(display, known):
    """A window of the shell that was not among known."""
    return next((w for w in visible_shell_windows(display) if w not in known), None)


def press_into(display, window, key):
    """Lets window take the focus and presses key."""
    display.run("xdotool", "windowactivate", "--sync", window, check=False)
    wait_for(lambda: display.run("xdotool", "getactivewindow", check=False).strip() == str(int(window, 0)),
             START_BOUND, "the window %s to take the focus" % window)
    display.run("xdotool", "key", key)


def press(display, window_title, key):
    """Waits for the window, presses key in it, and waits for it to go."""
    dialog = wait_for(lambda: windows_titled(display, window_title), START_BOUND, "the window " + window_title)[0]
    press_into(display, dialog, key)
    wait_for(lambda: not windows_titled(display, window_title), START_BOUND, "the window %s to go" % window_title)


def step(s, text):
    """Says where a long scenario is, so that a failure's log tells."""
    print("%6.1f s  %s" % (time.monotonic() - s.started, text), flush=True)


def scenario_downloads(s):
    sent = bytes(range(256)) * 1024 + os.urandom(4096)
    hang_up = threading.Event()
    # The first opens a new window, as mail pages do for attachments.
    long_name = "n" * 396 + ".txt"
    main = pages.tiles(("<a target='_blank' href='/files/report'", "</a>"), ("<a href='/files/notes'", "</a>"),
                       ("<a href='/files/broken'", "</a>"), ("<a href='/files/mail'", "</a>"),
                       ("<a href='/files/mail-short'", "</a>"), ("<a href='/files/long'", "</a>"))
    routes = dict(signin_route("d"), **{"/files/report": attachment_route("../q3 report.csv", sent),
                                       "/files/notes": attachment_route("notes.txt", b"notes"),
                                       "/files/broken": broken_download(hang_up),
                                       "/files/mail": attachment_route("mail.desktop", b"[Desktop Entry]\n"),
                                       "/files/mail-short": short_download("mail.desktop", 10000000, 7000),
                                       "/files/long": attachment_route(long_name, b"long"),
                                       "/files/burst": lambda r: attachment_route(
                                           "burst-%s.bin" % r.path.rpartition("=")[2], b"burst")(r),
                                       "/files/bye.bin": attachment_route("bye.bin", b"bye")})
    burst = pages.page("".join("<iframe src='/files/burst?n=%d' width='20' height='20'></iframe>" % n
                               for n in range(13)))
    pages_by_source = dict(pages.MARKER_PAGES, **{"downloads": main, "burst": burst})
    server = s.start_page(pages_by_source, routes)
    reports = s.report_server()
    display = s.display()
    s.own(WindowManager(display, s.work))
    data = s.data_home("downloads")
    recorder = HandlerRecorder(data)
    home = os.path.join(s.work, "home")
    os.makedirs(home)
    downloads = os.path.join(home, "Downloads")
    listing = lambda: sorted(os.listdir(downloads)) if os.path.isdir(downloads) else []
    # A fresh home with no user folders configured; the save dialog keeps its
    # settings in memory, as there is no settings service on the test's bus.
    env = {"HOME": home, "GSETTINGS_BACKEND": "memory"}

    shell = s.shell("Quorvel_downloads.bin", display, data, env)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")

    # Enter saves under the suggested name, which stays inside the folder.
    step(s, "attachment in a new window, saved with Enter")
    click_tile(display, window, 0)
    press(display, "Save File", "Return")
    saved = os.path.join(downloads, "q3 report.csv")
    wait_for(lambda: listing() == ["q3 report.csv"] and open(saved, "rb").read() == sent, START_BOUND,
             "the attachment saved whole in ~/Downloads (there: %s)" % listing())
    check(sorted(os.listdir(home)) == ["Downloads"], "the home folder holds %s" % os.listdir(home))
    wait_for(lambda: visible_shell_windows(display) == [window], START_BOUND, "the attachment's empty window to go")

    # Escape: nothing is saved.
    step(s, "attachment, cancelled with Escape")
    click_tile(display, window, 1)
    press(display, "Save File", "Escape")
    time.sleep(QUIET)
    check(listing() == ["q3 report.csv"], "a cancelled download left %s" % listing())

    # A server that hangs up once the file is being written: told in a
    # dialog, and nothing left behind.
    step(s, "a download that fails")
    click_tile(display, window, 2)
    press(display, "Save File", "Return")
    hang_up.set()
    press(display, "Download failed", "Escape")
    time.sleep(QUIET)
    check(listing() == ["q3 report.csv"], "a failed download left %s" % listing())
    check(len(start_page_loads(server)) == 1 and window in visible_shell_windows(display) and shell.running(),
          "the page did not stay")

    # An overlong suggested name is cut to what the file system takes, its
    # extension kept.
    step(s, "an overlong name")
    click_tile(display, window, 5)
    press(display, "Save File", "Return")
    saved_long = wait_for(lambda: next((n for n in listing() if n.startswith("nnn")), None), START_BOUND,
                          "the file with the long name")
    check(len(saved_long.encode()) <= 255 and saved_long.endswith(".txt"), "saved as %d bytes: %s" %
          (len(saved_long.encode()), saved_long))
    os.remove(os.path.join(downloads, saved_long))

    # Replacing a file keeps it until the new one is whole: a body shorter
    # than its length is a failure, and the old file stays as it was.
    step(s, "a replaced file and a short body")
    click_tile(display, window, 3)
    press(display, "Save File", "Return")
    desktop_file = os.path.join(downloads, "mail.desktop")
    wait_for(lambda: os.path.exists(desktop_file) and open(desktop_file, "rb").read() == b"[Desktop Entry]\n",
             START_BOUND, "mail.desktop")

    def replace_with_enter(tile):
        click_tile(display, window, tile)
        chooser = wait_for(lambda: windows_titled(display, "Save File"), START_BOUND, "the save dialog")[0]
        known = visible_shell_windows(display)
        press_into(display, chooser, "Return")
        return wait_for(lambda: new_shell_window(display, known), START_BOUND, "the question whether to replace")
    question = replace_with_enter(4)
    press_into(display, question, "alt+r")
    press(display, "Download failed", "Escape")
    check(open(desktop_file, "rb").read() == b"[Desktop Entry]\n", "the short body replaced mail.desktop")
    check(listing() == ["mail.desktop", "q3 report.csv"], "the short body left %s" % listing())

    # The end of the session ends the program with the chooser's own question
    # open, leaving the old file and nothing half-written.
    step(s, "the end of the session during the question whether to replace")
    replace_with_enter(3)
    shell.signal(signal.SIGTERM)
    status = shell.wait_exit(10)
    check(status == 0, "status %s with the question open:\n%s" % (status, shell.output()))
    check(open(desktop_file, "rb").read() == b"[Desktop Entry]\n" and
          listing() == ["mail.desktop", "q3 report.csv"], "the ended program left %s" % listing())
    check(not shell.leftovers(), "processes left behind with the question open")

    # A page's own burst of downloads, no click among them: one dialog, then
    # one question for the rest, which Cancel refuses.
    step(s, "a burst of downloads")
    shell = s.shell("Quorvel_burst.bin", display, data, env)
    chooser = wait_for(lambda: windows_titled(display, "Save File"), START_BOUND, "the burst's first dialog")[0]
    holds_for(QUIET, lambda: len(windows_titled(display, "Save File")) == 1, "the burst raised several save dialogs")
    press_into(display, chooser, "Return")
    burst_files = lambda: [n for n in listing() if n.startswith("burst-")]
    wait_for(lambda: len(burst_files()) == 1, START_BOUND, "the burst's first file")
    press(display, "Download several files", "Escape")
    holds_for(2 * QUIET, lambda: no_save_dialog_nor_question(display),
              "the burst raised more dialogs after the question")
    check(len(burst_files()) == 1, "the burst saved %s" % burst_files())
    s.end(shell)
    for name in burst_files():
        os.remove(os.path.join(downloads, name))

    # A new window, mailto: and a download whose address holds the marker
    # each end the program, unseen by any server.
    # The menu's items: Open Link, Open Link in New Window, Download Linked File.
    menu_keys = {"menu-window": ["Down", "Down"], "menu-download": ["Down", "Down", "Down"]}
    for how in ("popup", "mailto", "download", "menu-window", "menu-download", "scheme"):
        server.reset_beacons()
        shell = s.shell("Quorvel_%s.bin" % how, display, data, env)
        page_is_active(server)
        if how in ("download", "scheme") or how in menu_keys:
            x, y, w, h = display.geometry(wait_for(display.shell_window, START_BOUND, "the shell's window"))
            display.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2),
                        "click", "3" if how in menu_keys else "1")
        if how in menu_keys:
            wait_for(lambda: len(visible_shell_windows(display)) == 2, START_BOUND, "the context menu")
            display.run("xdotool", "key", *menu_keys[how], "Return")
        status = shell.wait_exit(EXIT_BOUND)
        check(status == 0, "%s: status %s:\n%s" % (how, status, shell.output()))
        left = shell.leftovers()
        check(not left, "%s: processes left behind: %s" % (how, left))
    seen = [line for line in server.lines() if "c100100" in line]
    check(not seen, "a server saw the marker: %s" % seen)
    check(not any(b"c100100" in head for head in reports.all()), "the report server saw the marker")
    check(not recorder.uris(), "the handler was given %s" % recorder.uris())
    check(listing() == ["mail.desktop", "q3 report.csv"], "a download with the marker left %s" % listing())


# --- recovery: crashes, failed loads, hung pages -------------------------------

NOTICE_DEFAULT = (44, 126, 227)  # the notice's default button (the theme's suggested action)
RELOAD_BOUND = 25  # a crashed page's reload: three of them fit in the minute that counts crashes


def notice_button(display, window):
    """The centre of the default button of a notice over the top middle of
    the window's page, or None: a dark bar holding a button of that colour."""
    pixel = display.pixels()
    if not pixel:
        return None
    x, y, w, _ = display.geometry(window)
    band = [(px, py) for py in range(y + 2, y + 60, 2) for px in range(x + w // 4, x + w * 3 // 4, 2)]
    dark = sum(1 for px, py in band if max(pixel(px, py)) < 90)
    hits = [(px, py) for px, py in band if sum(abs(a - b) for a, b in zip(pixel(px, py), NOTICE_DEFAULT)) <= 12]
    if dark < 100 or len(hits) < 50:
        return None
    return sum(px for px, _ in hits) // len(hits), sum(py for _, py in hits) // len(hits)


def kill_web_processes(shell):
    victims = wait_for(lambda: web_processes(shell.pid()), START_BOUND, "the web processes")
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    return victims


def scenario_recovery(s):
    server = s.start_page({"*": pages.RECOVERY_MAIN}, {"/second": html_route(pages.RECOVERY_SECOND)})
    reports = s.report_server()
    display = s.display()
    data = s.data_home("recovery")
    shell = s.shell("Quorvel_recover.bin", display, data)
    server.wait_beacon("main-painted", START_BOUND)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    x, y, w, h = display.geometry(window)
    # A second window, at first in the same web process.
    display.click(x + 150, y + h - 100)
    server.wait_beacon("second-painted", START_BOUND)
    count = lambda name: server.beacon_names().count(name)

    def page_shown():
        pixel = display.pixels()
        return pixel and pixel(x + w // 2, y + h // 2) == pages.PAGE_COLOUR

    # Each crash reloads both windows' pages once, until the third.
    first_kill = time.monotonic()
    for crash in (1, 2):
        step(s, "crash %d" % crash)
        gone = kill_web_processes(shell)
        wait_for(lambda: count("main-painted") == crash + 1 and count("second-painted") == crash + 1, RELOAD_BOUND,
                 "both pages painted again after crash %d" % crash)
        wait_for(page_shown, RELOAD_BOUND, "the main window's page on screen after crash %d" % crash)
        check(not set(gone) & set(web_processes(shell.pid())), "the killed web process %s is still there" % gone)
        time.sleep(QUIET)
        check((count("main-script"), count("second-script")) == (crash + 1, crash + 1),
              "after crash %d the scripts ran %d and %d times" % (crash, count("main-script"), count("second-script")))

    # The third within a minute leaves the notice, and the page stays away.
    step(s, "crash 3")
    check(time.monotonic() - first_kill < 50, "the machine is too slow to crash three times within a minute")
    kill_web_processes(shell)
    button = wait_for(lambda: notice_button(display, window), START_BOUND, "the notice with Reload after crash 3")
    shot = os.path.join(s.args.artifacts, "e2e-recovery-crashed.png")
    display.screenshot(shot)
    print("screenshot:", shot)
    time.sleep(2 * QUIET)
    check((count("main-script"), count("second-script")) == (3, 3),
          "a third crash reloaded: the scripts ran %d and %d times" % (count("main-script"), count("second-script")))
    check(not page_shown(), "the page is on screen after the third crash")
    # Enter is Reload's.
    display.focus(window)
    display.run("xdotool", "key", "Return")
    wait_for(lambda: count("main-painted") == 4, RELOAD_BOUND, "the page after Enter on the notice")
    wait_for(lambda: page_shown() and not notice_button(display, window), RELOAD_BOUND, "the notice to go")
    check(count("second-script") == 3, "Enter in the main window reloaded the second")
    check(reports.count() == 1, "the crashes sent %d install reports" % reports.count())
    # The second window's notice is still up.
    s.end(shell)

    # Started while the server resets every connection: WebKit's error text,
    # tries a second at most on average, and the page by itself once the
    # server answers.
    step(s, "start with the server resetting")
    server.resetting = True
    server.reset_beacons()
    shell = s.shell("Quorvel_recover.bin", display, data)
    tries = lambda: server.reset_times("/quorvl/index1.html")
    first = wait_for(lambda: tries() and tries()[0], START_BOUND, "the first try of the start page")
    time.sleep(max(0.0, first + 8 - time.monotonic()))
    early = [round(t - first, 1) for t in tries() if t - first < 8]
    print("tries in the first 8 s at", early)
    check(3 <= len(early) <= 8, "%d tries in the first 8 s, at %s s" % (len(early), early))
    server.resetting = False
    answered = time.monotonic()
    painted = server.wait_beacon("main-painted", START_BOUND)
    print("painted %.1f s after the server answered" % (painted - answered))
    check(painted - answered <= 20, "the page painted %.1f s after the server answered" % (painted - answered))

    # F5 starts the gaps over; the end of the program does not wait for them.
    step(s, "F5 with the server resetting")
    server.resetting = True
    before = len(tries())
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    display.focus(window)
    display.run("xdotool", "key", "F5")
    wait_for(lambda: len(tries()) >= before + 3, START_BOUND, "three tries after F5")
    gaps = [round(b - a, 1) for a, b in zip(tries()[before:], tries()[before + 1:])]
    check(gaps[0] < 1.9 and gaps[1] < 3.9, "the tries after F5 came %s s apart, not 1 and 2" % gaps)
    s.end(shell)


def scenario_hang(s):
    mode = {"now": "loop"}
    server = s.start_page({"*": pages.HANG}, {"/mode": lambda r: (200, {"Content-Type": "text/plain"},
                                                                 mode["now"].encode())})
    s.report_server()
    display = s.display()
    shell = s.shell("Quorvel_hang.bin", display, s.data_home("hang"))
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    x, y, w, h = display.geometry(window)
    count = lambda name: server.beacon_names().count(name)

    # A page in a loop, and a key that waits for it: the notice comes, and
    # Enter, its default, reloads the page in a new web process.
    looping = server.wait_beacon("looping", START_BOUND)
    stuck = web_process(shell.pid())
    display.focus(window)
    display.run("xdotool", "key", "a")
    wait_for(lambda: notice_button(display, window), START_BOUND, "the not-responding notice")
    took = time.monotonic() - looping
    shot = os.path.join(s.args.artifacts, "e2e-hang-notice.png")
    display.screenshot(shot)
    print("screenshot:", shot)
    print("the notice came %.1f s after the page began its loop" % took)
    check(took <= 20, "the notice came %.1f s after the page began its loop" % took)
    display.run("xdotool", "key", "Return")
    wait_for(lambda: count("ready-loop") == 2, START_BOUND, "the page again after Enter")
    check(stuck not in web_processes(shell.pid()), "the stuck web process %d is still there" % stuck)

    # Looping again; the user only moves over the page and clicks.
    step(s, "moves and clicks")
    wait_for(lambda: count("looping") == 2, START_BOUND, "the page's second loop")
    stuck = web_process(shell.pid())
    first_click = time.monotonic()
    button = None
    for i in range(60):
        display.run("xdotool", "mousemove", str(x + 200 + 37 * (i % 15)), str(y + 300 + 11 * (i % 20)))
        time.sleep(0.5)
        display.run("xdotool", "mousemove", str(x + 250 + 29 * (i % 17)), str(y + 350 + 13 * (i % 19)), "click", "1")
        button = notice_button(display, window)
        if button or time.monotonic() - first_click > START_BOUND:
            break
        time.sleep(0.5)
    check(button, "no notice while the user moved and clicked")
    took = time.monotonic() - first_click
    print("the notice came %.1f s after the first click" % took)
    check(took <= 30, "the notice came %.1f s after the first click" % took)
    # The page is slow next time. Reload, clicked.
    mode["now"] = "slow"
    display.click(*button)
    wait_for(lambda: count("ready-slow") == 1, START_BOUND, "the page after Reload")
    check(stuck not in web_processes(shell.pid()), "the stuck web process %d is still there" % stuck)
    wait_for(lambda: not notice_button(display, window), START_BOUND, "the notice to go")

    # A page slow for 2 s after each click, clicked again while busy, is
    # no hung page.
    step(s, "a slow page")
    until = time.monotonic() + 25
    while time.monotonic() < until:
        done = count("slow-done")
        display.run("xdotool", "mousemove", str(x + 300), str(y + 400), "click", "1")
        time.sleep(1)
        display.run("xdotool", "mousemove", str(x + 500), str(y + 450), "click", "1")
        wait_for(lambda: count("slow-done") == done + 2, START_BOUND, "the slow page to be done with two clicks")
        check(not notice_button(display, window), "a notice over a page that is slow for 2 s")
    time.sleep(QUIET)
    check(not notice_button(display, window), "a notice over a page that is slow for 2 s")

    # Ending with the notice up.
    step(s, "ending with the notice up")
    mode["now"] = "loop"
    display.focus(window)
    display.run("xdotool", "key", "F5")
    wait_for(lambda: count("looping") == 3, START_BOUND, "the page's third loop")
    display.run("xdotool", "key", "a")
    wait_for(lambda: notice_button(display, window), START_BOUND, "the not-responding notice again")
    s.end(shell)


# --- memory: the ceiling over a page's web process ----------------------------

CEILING_MIB = 512  # a quarter of the cgroup's limit below
PEAK_BOUND_MIB = 1.25 * CEILING_MIB


def scenario_memory(s):
    # Each load of the page takes the next mode; the last one stays.
    modes = ["leak", "hold"]

    def next_mode(_):
        mode = modes.pop(0) if len(modes) > 1 else modes[0]
        return 200, {"Content-Type": "text/plain"}, mode.encode()

    server = s.start_page({"*": pages.MEMORY}, {"/mode": next_mode})
    reports = s.report_server()
    display = s.display()
    # As a systemd user slice or a container would hold the session.
    cgroup = s.own(MemoryCgroup("quorvel-e2e-memory", 4 * CEILING_MIB * 2**20))
    # A screen reader's bus, to read the notice's text.
    desktop = s.own(DesktopStandins(s.work, "memory"))
    shell = s.shell("Quorvel_memory.bin", display, s.data_home("memory"), {"NO_AT_BRIDGE": None, "GTK_A11Y": None},
                    wrapper=cgroup.wrapper(), inner=desktop.inner(notifications=False, a11y=True))
    sampler = s.own(PssSampler(shell.pid()))
    count = lambda name: server.beacon_names().count(name)

    def peak_held(what):
        peak = sampler.peak_mib()
        print("%s: peak PSS of a web process %.0f MiB, %d samples, longest gap %.2f s" % (
            what, peak, sampler.samples, sampler.longest_gap), flush=True)
        check(peak <= PEAK_BOUND_MIB, "%s: a web process reached %.0f MiB of PSS, above %.0f MiB" % (
            what, peak, PEAK_BOUND_MIB))
        check(cgroup.oom_kills() == 0, "the kernel's out-of-memory killer ended %d processes" % cgroup.oom_kills())
        check(shell.running(), "the shell ended:\n" + shell.output())

    step(s, "a page that keeps 20 MB more every 100 ms")
    server.wait_beacon("ready-leak", START_BOUND)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    x, y, w, h = display.geometry(window)
    leaking = set(web_processes(shell.pid()))
    wait_for(lambda: count("ready-hold") == 1 and count("painted") == 2, START_BOUND,
             "the page to load again by itself and paint")
    check(not leaking & set(web_processes(shell.pid())), "the leaking web process %s is still there" % leaking)
    wait_for(lambda: (lambda pixel: pixel and pixel(x + w // 2, y + h // 2) == pages.PAGE_COLOUR)(display.pixels()),
             START_BOUND, "the page on screen again")
    peak_held("the leak")

    step(s, "a page that holds 150 MB for two minutes")
    server.wait_beacon("holding", START_BOUND)
    holder = set(web_processes(shell.pid()))
    until = time.monotonic() + 120
    while time.monotonic() < until:
        check(holder <= set(web_processes(shell.pid())), "the web process holding 150 MB was ended %.0f s early" % (
            until - time.monotonic()))
        time.sleep(1)
    print("the holding web process: %s MiB of PSS" % [round((pss_kib(pid) or 0) / 1024) for pid in holder])
    check((count("ready-hold"), count("painted")) == (1, 2), "the holding page loaded again: %s" % [
        n for n in server.beacon_names() if n.startswith(("ready", "painted"))])
    peak_held("the hold")

    step(s, "three ends within a minute")
    modes[:] = ["leak"]
    display.focus(window)
    display.run("xdotool", "key", "F5")
    wait_for(lambda: notice_button(display, window), START_BOUND, "the notice after the third end")
    time.sleep(QUIET)
    check(count("ready-leak") == 4, "the leaking page loaded %d times, not once and then three" % count("ready-leak"))
    said = wait_for(lambda: desktop.find_text("too much memory"), START_BOUND, "the notice's text on the reader's bus")
    print("the notice:", said)
    shot = os.path.join(s.args.artifacts, "e2e-memory-notice.png")
    display.screenshot(shot)
    print("screenshot:", shot)
    peak_held("three leaks")

    step(s, "Enter reloads")
    modes[:] = ["calm"]
    display.focus(window)
    display.run("xdotool", "key", "Return")
    server.wait_beacon("ready-calm", RELOAD_BOUND)
    wait_for(lambda: not notice_button(display, window), RELOAD_BOUND, "the notice to go")
    check(reports.count() == 1, "the ends sent %d install reports" % reports.count())
    peak_held("the end")
    s.end(shell)


# --- living on the desktop ----------------------------------------------------

def red_marks(display, window, box):
    """How many pixels of spelling marks (red, unlike the black text on
    white) a fresh screenshot shows in the box (x, y, w, h) of the window."""
    pixel = wait_for(display.pixels, START_BOUND, "a screenshot")
    wx, wy = window
    x, y, w, h = box
    return sum(1 for py in range(wy + y, wy + y + h) for px in range(wx + x, wx + x + w)
               if (lambda r, g, b: r > 180 and g < 90 and b < 90)(*pixel(px, py)))


def type_into(display, window, box, words):
    x, y = window
    display.click(x + box[0] + box[2] // 2, y + box[1] + box[3] // 2)
    display.run("xdotool", "type", "--delay", "40", words)


def install_desktop_entry(data_home, shell):
    """Installs the program's desktop entry (data/) where GIO finds it, and
    the program it starts in a folder of its own; returns the entry's name
    without .desktop, its icon, and the PATH that finds the program."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")
    entries = [name for name in os.listdir(source) if name.endswith(".desktop")]
    check(len(entries) == 1, "data/ holds %s desktop entries, not one" % entries)
    folder = os.path.join(data_home, "applications")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(source, entries[0]), folder)
    with open(os.path.join(folder, entries[0])) as f:
        entry = f.read()
    # GIO takes no entry whose program it cannot find.
    programs = os.path.join(data_home, "bin")
    os.makedirs(programs, exist_ok=True)
    os.symlink(os.path.abspath(shell), os.path.join(programs, re.search(r"^Exec=(\S+)", entry, re.M).group(1)))
    path = programs + os.pathsep + os.environ.get("PATH", "")
    return entries[0][:-len(".desktop")], re.search(r"^Icon=(.*)$", entry, re.M).group(1), path


# WebKit's complaint when the end cuts short a test page's synchronous beacon.
CUT_BEACON = re.compile(r"ERROR: WebKit encountered an internal error\. This is a WebKit bug\.\n"
                        r".*WebLoaderStrategy::loadResourceSynchronously.*\n")


def ended_quietly(s, shell):
    """SIGTERM ends the run with status 0, and nothing is said after it."""
    said_before = len(shell.output())
    s.end(shell)
    after = CUT_BEACON.sub("", shell.output()[said_before:])
    check(not re.search(r"CRITICAL|WARNING|ERROR|[Ff]ailed|quorvel:|egmentation", after),
          "the end of the run said:\n" + after)


def scenario_desktop(s):
    port = s.args.start_page_host.partition(":")[2]
    by_source = {"desktop": pages.desktop_page("http://localhost:%s/desktop-frame" % port)}
    routes = dict(signin_route("d"), **{"/desktop-frame": html_route(pages.DESKTOP_FRAME)})
    server = s.start_page(by_source, routes)
    s.report_server()
    display = s.display()
    data = s.data_home("desktop")
    application_id, icon, path = install_desktop_entry(data, s.args.shell)
    desktop = s.own(DesktopStandins(s.work, "first"))
    # A screen reader's bus, a desktop that prefers dark, an English locale.
    env = {"NO_AT_BRIDGE": None, "GTK_A11Y": None, "LANG": "en_US.UTF-8", "LANGUAGE": None, "LC_ALL": None,
           "LC_MESSAGES": None, "PATH": path}
    shell = s.shell("Quorvel_desktop.bin", display, data, env,
                    inner=desktop.inner(notifications=True, portal=1, a11y=True))
    server.wait_beacon("signed-in", START_BOUND)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    x, y, _, _ = display.geometry(window)
    names = server.beacon_names()
    check("permission-granted" in names, "the start page began with %s" % [n for n in names if "permission" in n])
    check("scheme-dark" in names, "the page did not start dark: %s" % [n for n in names if "scheme" in n])
    # A script of the shell's in a frame keeps each closed message's document
    # alive until the script engine's next full collection.
    scripts = wait_for(lambda: [n for n in server.beacon_names() if n.startswith("frame-scripts-")], START_BOUND,
                       "the frame's first script")
    check(scripts == ["frame-scripts-none"], "the shell ran its own script in the frame: %s" % scripts)

    step(s, "a screen reader, with the sandbox on")
    check_sandboxed(shell)
    found = wait_for(lambda: desktop.find_text(pages.SPOKEN), START_BOUND, "a screen reader to find the page's text")
    print("the screen reader found", found)

    step(s, "spelling")
    # The correct words go between two misspelt ones: once the second is
    # marked, the checker has seen them too.
    type_into(display, (x, y), pages.BAD_AREA, "wiht ")
    first = wait_for(lambda: red_marks(display, (x, y), pages.BAD_AREA), START_BOUND, "a misspelt word to be marked")
    type_into(display, (x, y), pages.GOOD_AREA, "The quick brown fox jumps over ")
    type_into(display, (x, y), pages.BAD_AREA, "tset ")
    wait_for(lambda: red_marks(display, (x, y), pages.BAD_AREA) > first + 10, START_BOUND,
             "the second misspelt word to be marked")
    shot = os.path.join(s.args.artifacts, "e2e-desktop-spelling.png")
    display.screenshot(shot)
    print("screenshot:", shot)
    good = red_marks(display, (x, y), pages.GOOD_AREA)
    check(good == 0, "correctly spelt words were marked (%d red pixels)" % good)

    step(s, "a notification")
    click_tile(display, window, 0)
    server.wait_beacon("asked-granted", START_BOUND)
    note = wait_for(lambda: desktop.notified("New mail"), START_BOUND, "the notification at the server")
    check((note["body"], note["app_name"], note["app_icon"], note["hints"].get("desktop-entry")) ==
          ("From Grace", "Quorvel", icon, application_id), "the server was sent %s" % note)
    # A click on it raises the main window and reaches the page.
    server.reset_beacons()
    display.focus_root()
    server.wait_beacon("blur", START_BOUND)
    desktop.order("invoke %d" % note["id"])
    server.wait_beacon("clicked-mail", START_BOUND)
    server.wait_beacon("focus", START_BOUND)

    step(s, "a frame of another origin")
    click_tile(display, window, 1)
    asked = wait_for(lambda: [n for n in server.beacon_names() if n.startswith("frame-asked-")], START_BOUND,
                     "the frame's answer")
    check(asked != ["frame-asked-granted"], "the frame of another origin was granted")
    time.sleep(QUIET)
    check(not desktop.notified("From the frame"), "the frame's notification reached the server")

    step(s, "the desktop turns light")
    desktop.order("scheme 0")
    server.wait_beacon("changed-light", START_BOUND)

    step(s, "the end, with a notification on screen")
    ended_quietly(s, shell)
    check(not desktop.calls("CloseNotification"), "the end withdrew %s" % desktop.calls("CloseNotification"))

    step(s, "the next run")
    by_source["desktop"] = pages.DESKTOP_AGAIN
    server.reset_beacons()
    again = s.own(DesktopStandins(s.work, "next"))
    shell = s.shell("Quorvel_desktop.bin", display, data, inner=again.inner(notifications=True))
    server.wait_beacon("permission-granted", START_BOUND)
    note = wait_for(lambda: again.notified("Still there"), START_BOUND, "the next run's notification")
    check(note["body"] == "No click needed", "the server was sent %s" % note)
    # No portal: GTK's own light theme.
    check("scheme-light" in server.beacon_names(), "without a portal the page was %s" %
          [n for n in server.beacon_names() if "scheme" in n])
    ended_quietly(s, shell)
    check(not again.calls("CloseNotification"), "the end withdrew %s" % again.calls("CloseNotification"))


# --- the user's language ------------------------------------------------------

def catalog(s, language):
    """The program's catalog for language as the build compiled it; English
    for C."""
    if language == "C":
        return gettext.NullTranslations()
    return gettext.translation("quorvel", s.args.locale_dir, languages=[language])


def heard(label):
    """A label as a screen reader says it: a mnemonic's underscore is no part of it."""
    return label.replace("_", "")


def find_widget(found, name, roles=None):
    return next((w for w in found if (w["name"] == name or w["text"] == name) and
                 (roles is None or w["role"] in roles)), None)


def shows(desktop, *wanted):
    """The widgets named in wanted, (roles, name) each, once a screen reader
    sees them all; None until then."""
    found = desktop.widgets()
    hits = [find_widget(found, name, roles) for roles, name in wanted]
    return hits if all(hits) else None


def translated(t, language, english):
    text = t.gettext(english)
    check(language == "C" or text != english, "the %s catalog leaves \"%s\" in English" % (language, english))
    return text


LABEL, BUTTON = ("label",), ("push button",)


def check_direction(language, start, end, what):
    """start comes before end in the language's reading direction."""
    (sx, _, sw, _), (ex, _, ew, _) = start["box"], end["box"]
    if language == "ar":
        check(sx > ex, "%s: %s at %d is not right of %s at %d" % (what, start["name"], sx, end["name"], ex))
    else:
        check(sx < ex, "%s: %s at %d is not left of %s at %d" % (what, start["name"], sx, end["name"], ex))


def in_language(s, server, display, data, language, whole=True):
    """One run in language: the find bar's placeholder and counts, then (whole)
    the question for another program, the hung-page and third-crash notices
    and the several-downloads question, each as a screen reader sees it."""
    t = catalog(s, language)
    step(s, "in %s" % language)
    env = {"NO_AT_BRIDGE": None, "GTK_A11Y": None, "LC_ALL": None, "LC_MESSAGES": None,
           "HOME": s.data_home("home-" + language)}
    env.update({"LANG": "C", "LANGUAGE": None} if language == "C" else {"LANG": "C.UTF-8", "LANGUAGE": language})
    desktop = s.own(DesktopStandins(s.work, "language-" + language))
    shell = s.shell("Quorvel_language.bin", display, data, env, inner=desktop.inner(notifications=False, a11y=True))
    server.reset_beacons()
    server.wait_beacon("language-painted", START_BOUND)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    count = lambda name: server.beacon_names().count(name)

    display.focus(window)
    display.run("xdotool", "key", "ctrl+f")
    placeholder = translated(t, language, "Find in page")
    entry = wait_for(lambda: next((w for w in desktop.widgets()
                                   if w["attributes"].get("placeholder-text") == placeholder), None),
                     START_BOUND, "the find bar's entry with its placeholder %r" % placeholder)
    forms = set()
    for word, matches in pages.FIND_WORDS:
        display.run("xdotool", "key", "ctrl+a")
        display.run("xdotool", "type", word)
        # A form for a single number may leave the number out (Arabic's for 1 and 2).
        said = t.ngettext("%u match", "%u matches", matches).replace("%u", str(matches))
        label = wait_for(lambda: shows(desktop, (LABEL, said)), START_BOUND, "the count %r" % said)[0]
        forms.add(said.replace(str(matches), ""))
    check(language == "C" or t.ngettext("%u match", "%u matches", 2) != "%u matches",
          "the %s catalog counts in English" % language)
    if language == "ru":
        check(len(forms) == 3, "1, 2 and 5 matches read %s in Russian" % sorted(forms))
    check_direction(language, entry, label, "the find bar")
    if language == "ar":
        display.screenshot(os.path.join(s.args.artifacts, "e2e-language-ar-find.png"))
    display.run("xdotool", "key", "Escape")
    if not whole:
        s.end(shell)
        return

    step(s, "the question for another program, in %s" % language)
    asked = translated(t, language, "Open another program")
    question = translated(t, language, "Open this address with \u201c%s\u201d?") % "Recorder"
    click_tile(display, window, 0)
    # A reader names a question by its kind; its title is the window's.
    wait_for(lambda: windows_titled(display, asked), START_BOUND, "the question titled %r" % asked)
    wait_for(lambda: shows(desktop, (LABEL, question),
                           (BUTTON, heard(translated(t, language, "_Cancel"))),
                           (BUTTON, heard(translated(t, language, "_Open")))),
             START_BOUND, "the question %r" % question)
    press(display, asked, "Escape")

    step(s, "a hung page, in %s" % language)
    click_tile(display, window, 1)
    server.wait_beacon("looping", START_BOUND)
    hung = translated(t, language, "The page is not responding.")
    reload = heard(translated(t, language, "_Reload"))
    text, button, _ = wait_for(lambda: shows(desktop, (LABEL, hung), (BUTTON, reload),
                                             (BUTTON, heard(translated(t, language, "_Wait")))),
                               START_BOUND, "the notice %r" % hung)
    check_direction(language, text, button, "the hung page's notice")
    display.screenshot(os.path.join(s.args.artifacts, "e2e-language-%s-hung.png" % language))
    display.focus(window)
    display.run("xdotool", "key", "Return")
    wait_for(lambda: count("language-painted") == 2, START_BOUND, "the page again after Reload")

    step(s, "three crashes, in %s" % language)
    for crash in (1, 2):
        kill_web_processes(shell)
        wait_for(lambda: count("language-painted") == 2 + crash, RELOAD_BOUND, "the page after crash %d" % crash)
    kill_web_processes(shell)
    stopped = translated(t, language, "The page stopped: its process crashed.")
    text, button = wait_for(lambda: shows(desktop, (LABEL, stopped), (BUTTON, reload)), START_BOUND,
                            "the notice %r" % stopped)
    check_direction(language, text, button, "the third crash's notice")
    display.screenshot(os.path.join(s.args.artifacts, "e2e-language-%s-crashed.png" % language))
    display.focus(window)
    display.run("xdotool", "key", "Return")
    wait_for(lambda: count("language-painted") == 5, START_BOUND, "the page again after Reload")

    step(s, "a burst of downloads, in %s" % language)
    click_tile(display, window, 2)
    chooser = wait_for(lambda: windows_titled(display, translated(t, language, "Save File")), START_BOUND,
                       "the burst's save dialog")[0]
    press_into(display, chooser, "Return")
    several = translated(t, language, "Download several files")
    site = "http://" + s.args.start_page_host
    wait_for(lambda: windows_titled(display, several), START_BOUND, "the question titled %r" % several)
    wait_for(lambda: shows(desktop,
                           (LABEL, translated(t, language, "Allow this site to download several files?")),
                           (LABEL, translated(t, language, "The page started downloads of its own: %s") % site),
                           (BUTTON, heard(translated(t, language, "_Allow")))),
             START_BOUND, "the question %r" % several)
    press(display, several, "Escape")
    s.end(shell)


def scenario_language(s):
    routes = dict(signin_route("l"), **{"/burst": html_route(pages.BURST),
                                        "/files/burst": lambda r: attachment_route(
                                            "burst-%s.bin" % r.path.rpartition("=")[2], b"burst")(r)})
    server = s.start_page({"*": pages.LANGUAGE}, routes)
    s.report_server()
    display = s.display()
    s.own(WindowManager(display, s.work))
    data = s.data_home("language")
    HandlerRecorder(data)
    for language in ("de", "fr", "ar"):
        in_language(s, server, display, data, language)
    in_language(s, server, display, data, "ru", whole=False)
    in_language(s, server, display, data, "C", whole=False)
# --- the launcher entry -------------------------------------------------------

class Orders:
    """Scripts the page runs, one each time it asks /order."""

    def __init__(self):
        self.queue, self.lock = [], threading.Lock()

    def give(self, script):
        with self.lock:
            self.queue.append(script)

    def routes(self):
        def answer(request):
            with self.lock:
                script = self.queue.pop(0) if self.queue else ""
            return 200, {"Content-Type": "text/plain; charset=utf-8"}, script.encode()
        return {"/order": answer}


def updates(desktop, since):
    """The dock's Update signals from since (the monotonic clock) on."""
    return [u for u in desktop.calls("Update") if u["t"] >= since]


def wait_update(desktop, since, expected, what):
    """The first Update from since on whose properties hold expected."""
    return wait_for(lambda: next((u for u in updates(desktop, since)
                                  if all(u["properties"].get(k) == v for k, v in expected.items())), None),
                    START_BOUND, "the dock to be told " + what)


def nothing_sent(desktop, since, what):
    time.sleep(QUIET)
    sent = updates(desktop, since)
    check(not sent, "%s sent %s" % (what, [u["properties"] for u in sent]))


def ordered(server, orders, script, name):
    """Has the page run script, which says name when it is done."""
    orders.give(script + "; beacon('%s');" % name)
    server.wait_beacon(name, START_BOUND)


def scenario_launcher(s):
    port = s.args.start_page_host.partition(":")[2]
    orders = Orders()
    routes = dict(signin_route("l"), **orders.routes(), **{"/launcher-second": html_route(pages.LAUNCHER_SECOND),
                                                           "/launcher-frame": html_route(pages.LAUNCHER_FRAME)})
    server = s.start_page({"launcher": pages.LAUNCHER_MAIN}, routes)
    s.report_server()
    display = s.display()
    data = s.data_home("launcher")
    application_id, _, path = install_desktop_entry(data, s.args.shell)
    desktop = s.own(DesktopStandins(s.work, "launcher"))
    shell = s.shell("Quorvel_launcher.bin", display, data, {"PATH": path},
                    inner=desktop.inner(notifications=False, dock=True))
    server.wait_beacon("signed-in", START_BOUND)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")

    step(s, "the title's count")
    since = time.monotonic()
    orders.give("document.title = '(3) Inbox'")
    three = wait_update(desktop, since, {"count": 3}, "3")
    check(three["properties"]["count-visible"] is True, "count 3 was sent as %s" % three["properties"])
    check(three["types"]["count"] == "Int64" and three["types"]["count-visible"] == "Boolean",
          "the properties' types were %s" % three["types"])
    check(three["app_uri"] == "application://%s.desktop" % application_id, "app_uri was " + three["app_uri"])
    check(re.fullmatch(r"/com/canonical/unity/launcherentry/[0-9]+", three["path"]), "the path was " + three["path"])
    orders.give("document.title = '(4) Inbox'")
    wait_update(desktop, since, {"count": 4, "count-visible": True}, "4")
    orders.give("document.title = 'Inbox'")
    hidden = wait_update(desktop, since, {"count-visible": False}, "that there is no count")
    check(hidden["properties"]["count"] == 0, "no count was sent as %s" % hidden["properties"])

    step(s, "ten titles, one count")
    since = time.monotonic()
    orders.give("for (var i = 0; i < 10; i++) setTimeout(function (i) { document.title = '(5) Inbox ' + i;"
                " if (i === 9) beacon('ten-titles'); }, i * 80, i)")
    server.wait_beacon("ten-titles", START_BOUND)
    time.sleep(QUIET)
    sent = [u["properties"] for u in updates(desktop, since)]
    check(len(sent) == 1 and (sent[0]["count"], sent[0]["count-visible"]) == (5, True),
          "ten titles of count 5 sent %s" % sent)

    step(s, "the Badging API")
    since = time.monotonic()
    orders.give("navigator.setAppBadge(7).then(function () { beacon('set-7'); })")
    wait_update(desktop, since, {"count": 7, "count-visible": True}, "the badge 7")
    since = time.monotonic()
    ordered(server, orders, "document.title = '(8) Inbox'", "titled-8")
    nothing_sent(desktop, since, "a title after the badge")
    orders.give("navigator.clearAppBadge()")
    wait_update(desktop, since, {"count-visible": False}, "that the badge was cleared")
    since = time.monotonic()
    orders.give("[-1, 1.5].forEach(function (v) { navigator.setAppBadge(v).then(function () { beacon('took-' + v); },"
                " function (e) { beacon('refused-' + v + '-' + e.name); }); })")
    for value in ("-1", "1.5"):
        server.wait_beacon("refused-%s-TypeError" % value, START_BOUND)
    check(not [n for n in server.beacon_names() if n.startswith("took-")], "a bad badge was taken")
    nothing_sent(desktop, since, "a refused badge")

    step(s, "a frame of another origin")
    since = time.monotonic()
    orders.give("var f = document.createElement('iframe'); f.src = 'http://localhost:%s/launcher-frame';"
                " document.body.appendChild(f)" % port)
    server.wait_beacon("frame-api-undefined", START_BOUND)
    wait_for(lambda: [n for n in server.beacon_names() if n.startswith("frame-post")], START_BOUND,
             "the frame's own message")
    check("frame-top-reached" not in server.beacon_names(), "the frame reached the top frame's API")
    nothing_sent(desktop, since, "the frame")

    step(s, "a second window")
    since = time.monotonic()
    click_tile(display, window, 0)
    server.wait_beacon("second-api-function", START_BOUND)
    server.wait_beacon("second-set", START_BOUND)
    nothing_sent(desktop, since, "the second window")

    step(s, "the page loads again: its title counts")
    server.reset_beacons()
    orders.give("location.reload()")
    server.wait_beacon("signed-in", START_BOUND)
    since = time.monotonic()
    orders.give("document.title = '(6) Inbox'")
    wait_update(desktop, since, {"count": 6, "count-visible": True}, "the reloaded page's 6")

    step(s, "a crash keeps the count until the page says otherwise")
    server.reset_beacons()
    since = time.monotonic()
    kill_web_processes(shell)
    server.wait_beacon("signed-in", START_BOUND)
    nothing_sent(desktop, since, "the crash and the page's return")
    orders.give("document.title = '(2) Inbox'")
    wait_update(desktop, since, {"count": 2, "count-visible": True}, "the page's 2 after the crash")
    ending = time.monotonic()
    ended_quietly(s, shell)
    check(not updates(desktop, ending), "the end sent %s" % [u["properties"] for u in updates(desktop, ending)])

    step(s, "a dock that comes after the shell")
    server.reset_beacons()
    late = s.own(DesktopStandins(s.work, "late"))
    shell = s.shell("Quorvel_launcher.bin", display, data, {"PATH": path}, inner=late.inner(notifications=False))
    page_is_active(server)
    ordered(server, orders, "document.title = '(6) Inbox'", "titled-6")
    time.sleep(QUIET)
    late.order("dock now")
    taken = wait_for(lambda: late.calls("dock-taken"), START_BOUND, "the dock to start")[0]["t"]
    told = wait_update(late, taken, {"count": 6, "count-visible": True}, "the count when it came")
    check(told["t"] - taken <= 2.0, "the dock was told %.1f s after it came" % (told["t"] - taken))
    ended_quietly(s, shell)

    step(s, "no session bus")
    server.reset_beacons()
    shell = s.shell("Quorvel_launcher.bin", display, data, {"PATH": path}, bus=False)
    page_is_active(server)
    ordered(server, orders, "document.title = '(9) Inbox'", "titled-9")
    # GTK starts a bus of its own (dbus-launch) where the session has none,
    # which outlives the run as it always has: only the shell's own end is
    # checked here.
    said_before = len(shell.output())
    shell.signal(signal.SIGTERM)
    status = shell.wait_exit(EXIT_BOUND)
    check(status == 0, "without a bus the shell ended with status %s:\n%s" % (status, shell.output()))
    after = CUT_BEACON.sub("", shell.output()[said_before:])
    check(not re.search(r"CRITICAL|WARNING|ERROR|[Ff]ailed|quorvel:|egmentation", after),
          "the end of the run without a bus said:\n" + after)


def urgency_hint(display, window):
    return "urgency" in display.prop(window, "WM_HINTS").lower()


def demands_attention(display, window):
    return "_NET_WM_STATE_DEMANDS_ATTENTION" in display.prop(window, "_NET_WM_STATE")


class Cover:
    """A window of another program over the shell's, which takes the focus."""

    def __init__(self, display):
        self.process = subprocess.Popen(["xmessage", "-geometry", "1500x950+0+0", "Another program"],
                                        env=display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.window = wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--class", "^Xmessage$",
                                                   check=False).split(), START_BOUND, "the other window")[0]

    def close(self):
        stop_group(self.process)


def scenario_urgency(s):
    orders = Orders()
    server = s.start_page({"urgency": pages.LAUNCHER_MAIN}, dict(signin_route("u"), **orders.routes()))
    s.report_server()
    display = s.display()
    s.own(WindowManager(display, s.work))
    data = s.data_home("urgency")
    desktop = s.own(DesktopStandins(s.work, "urgency"))
    shell = s.shell("Quorvel_urgency.bin", display, data, inner=desktop.inner(notifications=True, dock=True))
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")

    step(s, "a count while the window is active")
    since = time.monotonic()
    orders.give("document.title = '(1) Inbox'")
    check(wait_update(desktop, since, {"count": 1}, "1")["properties"]["urgent"] is False, "urgent while active")
    check(not urgency_hint(display, window), "the active window asks for attention")

    step(s, "a rise behind another window")
    server.reset_beacons()
    cover = s.own(Cover(display))
    server.wait_beacon("blur", START_BOUND)
    since = time.monotonic()
    orders.give("document.title = '(2) Inbox'")
    wait_update(desktop, since, {"count": 2, "urgent": True}, "the rise with urgent")
    wait_for(lambda: urgency_hint(display, window), START_BOUND, "the urgency hint")
    wait_for(lambda: demands_attention(display, window), START_BOUND, "the window manager to show it")

    step(s, "the user activates the window")
    since = time.monotonic()
    display.run("xdotool", "windowactivate", window)
    server.wait_beacon("focus", START_BOUND)
    wait_update(desktop, since, {"count": 2, "urgent": False}, "that the call is over")
    wait_for(lambda: not urgency_hint(display, window) and not demands_attention(display, window), START_BOUND,
             "the urgency hint to go")

    step(s, "a notification behind another window")
    server.reset_beacons()
    display.run("xdotool", "windowactivate", cover.window)
    server.wait_beacon("blur", START_BOUND)
    since = time.monotonic()
    orders.give("new Notification('New mail', {body: 'From Grace'})")
    wait_for(lambda: desktop.notified("New mail"), START_BOUND, "the notification at the server")
    wait_update(desktop, since, {"count": 2, "urgent": True}, "urgent for the notification")
    wait_for(lambda: urgency_hint(display, window), START_BOUND, "the urgency hint")
    since = time.monotonic()
    display.run("xdotool", "windowactivate", window)
    wait_update(desktop, since, {"urgent": False}, "that the call is over")
# --- a mail page's week: coming back, its dialogs, spelling ------------------

def cacheable_route(html):
    """Answers html with no Cache-Control: a page WebKit's page cache would
    keep."""
    def answer(request):
        body = html.encode()
        request.send_response(200)
        request.send_header("Content-Type", "text/html; charset=utf-8")
        request.send_header("Content-Length", str(len(body)))
        request.end_headers()
        request.wfile.write(body)
    return answer


def scenario_history(s):
    by_source = {"history": pages.page("<script>location.replace('/inbox');</script>")}
    routes = dict(signin_route("h"), **{"/inbox": cacheable_route(pages.INBOX),
                                       "/compose": cacheable_route(pages.COMPOSE_APART),
                                       "/sent": html_route(pages.SENT), "/path": html_route(pages.ASKING)})
    server = s.start_page(by_source, routes)
    s.report_server()
    display = s.display()
    s.own(WindowManager(display, s.work))
    data = s.data_home("history")
    desktop = s.own(DesktopStandins(s.work, "history"))
    # A second name of the one English dictionary, as some systems have: the
    # spell checker must not load it twice.
    dictionaries = os.path.join(s.work, "config", "enchant", "hunspell")
    os.makedirs(dictionaries)
    for ending in ("dic", "aff"):
        os.symlink("/usr/share/hunspell/en_US." + ending, os.path.join(dictionaries, "en." + ending))
    env = {"NO_AT_BRIDGE": None, "GTK_A11Y": None, "LANG": "en_US.UTF-8", "LANGUAGE": None, "LC_ALL": None,
           "LC_MESSAGES": None}
    shell = s.shell("Quorvel_history.bin", display, data, env, inner=desktop.inner(notifications=False, a11y=True))
    server.wait_beacon("inbox-painted", START_BOUND)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    inbox_loads = lambda: server.beacon_names().count("inbox-script")

    step(s, "a window composed apart sends the main window back")
    click_tile(display, window, 0)
    server.wait_beacon("compose-painted", START_BOUND)
    click_tile(display, window, 0)
    sent = server.wait_beacon("sent-back", START_BOUND)
    wait_for(lambda: inbox_loads() == 2, START_BOUND, "the inbox to load again")
    back = [t for t, n in list(server.beacons) if n == "inbox-script"][-1]
    check(back - sent <= 5.0, "the inbox came back %.1f s after the window sent it back" % (back - sent))
    wait_for(lambda: visible_shell_windows(display) == [window], START_BOUND, "the compose window to close")
    server.wait_beacon("inbox-painted", START_BOUND)
    click_tile(display, window, 2)
    server.wait_beacon("inbox-clicked", START_BOUND)

    step(s, "a misspelt word's suggestions")
    x, y, _, _ = display.geometry(window)
    type_into(display, (x, y), pages.BAD_AREA, "recieve ")
    wait_for(lambda: red_marks(display, (x, y), pages.BAD_AREA), START_BOUND, "the misspelt word to be marked")
    display.run("xdotool", "mousemove", str(x + pages.BAD_AREA[0] + 50), str(y + pages.BAD_AREA[1] + 30),
                "click", "3")
    items = wait_for(lambda: [n for n in desktop.menu_items() if n], START_BOUND, "the context menu's items")
    print("the context menu:", items)
    check("receive" in items, "no suggestion of receive: %s" % items)
    twice = sorted({n for n in items if items.count(n) > 1})
    check(not twice, "the context menu lists %s twice: %s" % (twice, items))
    display.run("xdotool", "key", "Escape")

    step(s, "a script dialog names the site alone")
    click_tile(display, window, 1)
    site = "127.0.0.1"
    dialog = wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--name", re.escape(site),
                                          check=False).split(), START_BOUND, "the alert")[0]
    title = display.run("xdotool", "getwindowname", dialog).strip()
    check(title == s.args.start_page_host and "token" not in title and "secret" not in title,
          "the alert's title is %r" % title)
    press_into(display, dialog, "Return")
    server.wait_beacon("alerted", START_BOUND)
    alert = dialog
    dialog = wait_for(lambda: [w for w in windows_titled(display, title) if w != alert], START_BOUND,
                      "the confirm")[0]
    press_into(display, dialog, "Escape")
    server.wait_beacon("refused", START_BOUND)
    # The prompt's entry holds the page's text, and Enter gives it back.
    confirm = dialog
    dialog = wait_for(lambda: [w for w in windows_titled(display, title) if w != confirm], START_BOUND,
                      "the prompt")[0]
    press_into(display, dialog, "Return")
    server.wait_beacon("prompted-Ada", START_BOUND)
    prompt = dialog
    wait_for(lambda: [w for w in windows_titled(display, title) if w != prompt], START_BOUND, "the last alert")

    step(s, "the end of the session with an alert open")
    ended_quietly(s, shell)


def work_area(display):
    """The work area the window manager tells, as (x, y, w, h)."""
    found = re.search(r"=\s*(-?\d+),\s*(-?\d+),\s*(\d+),\s*(\d+)",
                      display.run("xprop", "-root", "_NET_WORKAREA"))
    return tuple(int(v) for v in found.groups())


def framed(display, window):
    """The window with the window manager's frame around it, as (x, y, w, h)."""
    x, y, w, h = display.geometry(window)
    found = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", display.prop(window, "_NET_FRAME_EXTENTS"))
    left, right, top, bottom = (int(v) for v in found.groups()) if found else (0, 0, 0, 0)
    return x - left, y - top, w + left + right, h + top + bottom


def inside(box, area):
    x, y, w, h = box
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def scenario_finished(s):
    main = pages.tiles(("<a href='/files/notes'", "</a>"), ("<a href='/files/other'", "</a>"),
                       ("<button onclick=\"window.open('/second', 'a', 'left=-500,top=-500,width=400,height=300')\"",
                        "</button>"),
                       ("<button onclick=\"window.open('/second', 'b', 'width=3000,height=300')\"", "</button>"))
    routes = dict(signin_route("f"), **{"/files/notes": attachment_route("notes.txt", b"notes"),
                                       "/files/other": attachment_route("other.txt", b"other"),
                                       "/second": html_route(pages.SECOND)})
    server = s.start_page({"finished": main}, routes)
    s.report_server()
    display = s.display()
    s.own(WindowManager(display, s.work))
    data = s.data_home("finished")
    home = os.path.join(s.work, "home")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(home)
    desktop = s.own(DesktopStandins(s.work, "finished"))
    shell = s.shell("Quorvel_finished.bin", display, data, {"HOME": home, "GSETTINGS_BACKEND": "memory"},
                    inner=desktop.inner(notifications=True, file_manager=True))
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    wx, wy, ww, wh = display.geometry(window)
    finished = lambda: [c for c in desktop.calls("Notify") if c["summary"] == "Download finished"]

    step(s, "the save dialog on the mail window, and a finished download")
    click_tile(display, window, 0)
    chooser = wait_for(lambda: windows_titled(display, "Save File"), START_BOUND, "the save dialog")[0]
    # Its size settles once it shows.
    time.sleep(QUIET)
    cx, cy, cw, ch = display.geometry(chooser)
    check(cw <= ww and ch <= wh, "the save dialog is %dx%d on a %dx%d window" % (cw, ch, ww, wh))
    # Centred: its frame's title bar alone may lift it.
    check(abs((cx + cw // 2) - (wx + ww // 2)) <= 4 and abs((cy + ch // 2) - (wy + wh // 2)) <= 40,
          "the save dialog at %d,%d %dx%d is off the window's centre at %d,%d %dx%d" %
          (cx, cy, cw, ch, wx, wy, ww, wh))
    press_into(display, chooser, "Return")
    saved = os.path.join(downloads, "notes.txt")
    wait_for(lambda: os.path.exists(saved) and finished(), START_BOUND, "the finished download's notification")
    time.sleep(QUIET)
    notes = finished()
    check(len(notes) == 1 and notes[0]["body"] == "notes.txt" and notes[0]["app_name"] == "Quorvel" and
          "default" in notes[0]["actions"], "the server was sent %s" % notes)
    desktop.order("invoke %d" % notes[0]["id"])
    shown = wait_for(lambda: desktop.calls("ShowItems"), START_BOUND, "the file manager to be asked")
    check(shown[0]["uris"] == ["file://" + saved], "the file manager was asked for %s" % shown)

    step(s, "a cancelled download tells nothing")
    click_tile(display, window, 1)
    press(display, "Save File", "Escape")
    time.sleep(QUIET)
    check(len(finished()) == 1, "a cancelled download was notified: %s" % finished())

    step(s, "second windows inside the work area")
    area = work_area(display)
    for tile in (2, 3):
        known = visible_shell_windows(display)
        click_tile(display, window, tile)
        second = wait_for(lambda: new_shell_window(display, known), START_BOUND, "the second window")
        time.sleep(QUIET)
        box = framed(display, second)
        check(inside(box, area), "tile %d's window %s lies outside the work area %s" % (tile, box, area))
        display.send_delete_window(second)
        wait_for(lambda: second not in visible_shell_windows(display), START_BOUND, "the second window to close")
    ended_quietly(s, shell)
# --- the user's say: one gesture, one thing opened ---------------------------

def count_new(seen, found):
    """Adds the windows of found not yet seen, and says how many were new."""
    new = [w for w in found if w not in seen]
    seen.update(new)
    return len(new)


def menu_height(s, display, window, index):
    """Opens the context menu on tile index and gives its height; the menu
    is closed again."""
    shown = visible_shell_windows(display)
    display.run("xdotool", "windowactivate", "--sync", window, check=False)
    x, y, _, _ = display.geometry(window)
    cx, cy = pages.tile_centre(index)
    display.run("xdotool", "mousemove", str(x + cx), str(y + cy), "click", "3")
    menu = wait_for(lambda: new_shell_window(display, shown), START_BOUND, "the context menu")
    height = display.geometry(menu)[3]
    display.run("xdotool", "key", "Escape")
    wait_for(lambda: not new_shell_window(display, shown), START_BOUND, "the context menu to close")
    return height


def open_link_from_menu(display, window, index):
    """The context menu's first item, Open Link, on tile index."""
    shown = visible_shell_windows(display)
    display.run("xdotool", "windowactivate", "--sync", window, check=False)
    x, y, _, _ = display.geometry(window)
    cx, cy = pages.tile_centre(index)
    display.run("xdotool", "mousemove", str(x + cx), str(y + cy), "click", "3")
    wait_for(lambda: new_shell_window(display, shown), START_BOUND, "the context menu")
    display.run("xdotool", "key", "Down", "Return")


def scenario_gestures(s):
    port = s.args.start_page_host.partition(":")[2]
    stranger_frame = "http://localhost:%s/stranger-frame" % port
    main = pages.tiles(
        ("<a href='#' onclick=\"%s\"" % pages.CLICK_FRAMES, "</a>"),
        ("<a href='#' onclick=\"%s\"" % pages.CLICK_MAILTO, "</a>"),
        ("<a href='mailto:grace@quorvel.example?subject=Figures'", "</a>"),
        ("<a href='x-quorvel-test:menu?id=9'", "</a>"),
        ("<a href='/files/notes'", "</a>"))
    routes = dict(signin_route("g"), **{
        "/files/burst": lambda r: attachment_route("burst-%s.bin" % r.path.rpartition("=")[2], b"burst")(r),
        "/files/notes": attachment_route("notes.txt", b"notes"),
        "/stranger-frame": html_route(pages.STRANGER_FRAME),
        "/stranger": html_route(pages.STRANGER)})
    stranger_page = pages.page("<iframe src='%s' style='position: fixed; left: 100px; top: 100px; width: 400px;"
                               " height: 300px; border: 0'></iframe>" % stranger_frame)
    server = s.start_page({"gestures": main, "printreload": pages.PRINT_RELOAD, "history": pages.HISTORY_BURST,
                           "stranger": stranger_page}, routes)
    s.report_server()
    display = s.display()
    s.own(WindowManager(display, s.work))
    data = s.data_home("gestures")
    recorder = HandlerRecorder(data)
    home = os.path.join(s.work, "home")
    os.makedirs(home)
    downloads = os.path.join(home, "Downloads")
    burst_files = lambda: sorted(n for n in os.listdir(downloads) if n.startswith("burst-")) \
        if os.path.isdir(downloads) else []
    env = {"HOME": home, "GSETTINGS_BACKEND": "memory"}
    keys = lambda *names: display.run("xdotool", "key", "--clearmodifiers", *names)

    # A: print() after each load, then the page's own reload.
    step(s, "print() and location.reload() in a loop")
    shell = s.shell("Quorvel_printreload.bin", display, data, env)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    seen = set()
    dialogs = 0
    server.wait_beacon("printing", START_BOUND)
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        dialog = print_dialog(display)
        if dialog:
            dialogs += count_new(seen, [dialog])
            escape_print_dialog(display, keys, "print dialog %d" % dialogs)
        time.sleep(0.2)
    tries = server.beacon_names().count("printing")
    print("the page tried to print %d times; %d dialogs" % (tries, dialogs))
    check(tries >= 10, "the page printed only %d times: the loop did not run" % tries)
    check(1 <= dialogs <= 3, "%d print dialogs in 40 s of the page's own reloads" % dialogs)
    display.focus(window)
    keys("F5")
    wait_for(lambda: print_dialog(display), START_BOUND, "the print dialog after F5")
    escape_print_dialog(display, keys, "the print dialog after F5")
    s.end(shell)

    # B: no input; the page changes its own address every second and adds a
    # frame: one save dialog, then one question, whatever it does.
    step(s, "a page that changes its own address and downloads")
    server.reset_beacons()
    shell = s.shell("Quorvel_history.bin", display, data, env)
    started = time.monotonic()
    saves, questions = set(), set()
    while time.monotonic() < started + 25:
        for dialog in windows_titled(display, "Save File"):
            if count_new(saves, [dialog]):
                press_into(display, dialog, "Return")
        for question in windows_titled(display, "Download several files"):
            if count_new(questions, [question]):
                press_into(display, question, "Escape")
        time.sleep(0.2)
    moves = [n for n in server.beacon_names() if n.startswith("moved-")]
    print("the page moved %d times: %d save dialogs, %d questions" % (len(moves), len(saves), len(questions)))
    check(len(moves) >= 15, "the page moved only %d times" % len(moves))
    check(len(saves) == 1, "%d save dialogs in 25 s with no input" % len(saves))
    check(len(questions) <= 1, "%d questions in 25 s with no input" % len(questions))
    check(len(burst_files()) == 1, "saved %s" % burst_files())
    s.end(shell)
    for name in burst_files():
        os.remove(os.path.join(downloads, name))

    server.reset_beacons()
    shell = s.shell("Quorvel_gestures.bin", display, data, env)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")

    # C: one click, twelve frames: one save dialog, then the question.
    step(s, "one click, twelve attachment frames")
    click_tile(display, window, 0)
    chooser = wait_for(lambda: windows_titled(display, "Save File"), START_BOUND, "the click's save dialog")[0]
    time.sleep(QUIET)
    check(len(windows_titled(display, "Save File")) == 1, "one click raised several save dialogs")
    press_into(display, chooser, "Return")
    wait_for(lambda: len(burst_files()) == 1, START_BOUND, "the click's file")
    press(display, "Download several files", "Escape")
    holds_for(2 * QUIET, lambda: no_save_dialog_nor_question(display),
              "the click's frames raised more dialogs after the question")
    check(len(burst_files()) == 1, "one click saved %s" % burst_files())
    # The burst's frames hold the page's connections for a while: a run of
    # its own for the rest.
    s.end(shell)
    server.reset_beacons()
    shell = s.shell("Quorvel_gestures.bin", display, data, env)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")

    # E: one click, ten window.open and ten frames to mailto: with files to
    # attach: the mail program once, without them.
    step(s, "one click, twenty mail addresses")
    for clicks in (1, 2):
        click_tile(display, window, 1)
        wait_for(lambda: len(recorder.uris()) >= clicks, START_BOUND, "the mail program")
        time.sleep(2 * QUIET)
        check(len(recorder.uris()) == clicks, "%d clicks started the mail program for %s" % (clicks, recorder.uris()))
    check(all(uri.startswith("mailto:") and "attach" not in uri.lower() and "passwd" not in uri
              and "shadow" not in uri for uri in recorder.uris()), "the mail program was given %s" % recorder.uris())

    # The link menu's Open Link: what a click does; nothing to download or
    # to open in a window for another program's address.
    step(s, "the link menu on mailto: and another program's address")
    web, mail, other = (menu_height(s, display, window, i) for i in (4, 2, 3))
    check(mail < web and other < web, "menus of %d, %d px against a web link's %d: an item that cannot act" %
          (mail, other, web))
    handed = len(recorder.uris())
    open_link_from_menu(display, window, 2)
    wait_for(lambda: len(recorder.uris()) > handed, START_BOUND, "Open Link to hand the address on")
    check(recorder.uris()[-1] == "mailto:grace@quorvel.example?subject=Figures",
          "Open Link handed on %s" % recorder.uris()[handed:])
    open_link_from_menu(display, window, 3)
    press(display, "Open another program", "alt+o")
    wait_for(lambda: "x-quorvel-test:menu?id=9" in recorder.uris(), START_BOUND, "the program's address")
    s.end(shell)

    # F: a stranger's frame opens windows on a timer: none; a click inside it
    # opens one, which names the stranger's site.
    step(s, "a stranger's frame opening windows")
    server.reset_beacons()
    shell = s.shell("Quorvel_stranger.bin", display, data, env)
    page_is_active(server)
    window = wait_for(display.shell_window, START_BOUND, "the shell's window")
    holds_for(10, lambda: visible_shell_windows(display) == [window],
              lambda: "a window opened with no input: %s" % [display.run("xdotool", "getwindowname", w, check=False)
                                                            .strip() for w in visible_shell_windows(display)],
              every=0.3)
    tries = server.beacon_names().count("stranger-tries")
    check(tries >= 10, "the frame tried only %d times" % tries)
    display.run("xdotool", "windowactivate", "--sync", window, check=False)
    x, y, _, _ = display.geometry(window)
    display.click(x + 300, y + 250)
    popup = wait_for(lambda: new_shell_window(display, [window]), START_BOUND, "the click's window")
    time.sleep(2 * QUIET)
    others = [w for w in visible_shell_windows(display) if w != window]
    check(others == [popup], "one click in the frame opened %d windows" % len(others))
    title = display.run("xdotool", "getwindowname", popup, check=False).strip()
    check(title.startswith("localhost:%s" % port) and "Sign in to your mail" in title,
          "the stranger's window is titled %r" % title)
    display.send_delete_window(popup)
    wait_for(lambda: visible_shell_windows(display) == [window], START_BOUND, "the stranger's window to close")
    holds_for(4, lambda: visible_shell_windows(display) == [window], "the stranger's window came back", every=0.3)
    s.end(shell)


def scenario_folders(s):
    """Another user's folder for the browser's data, or a link to one: not
    used, and said why."""
    server = s.start_page({"folders": pages.PLAIN})
    s.report_server()
    display = s.display()
    nobody = 65534
    foreign = os.path.join(s.work, "foreign")
    os.makedirs(foreign)
    for how in ("folder", "link"):
        step(s, "the browser's data in another user's " + how)
        data = s.data_home("folders-" + how)
        target = os.path.join(data, "quorvel-browser")
        if how == "link":
            os.symlink(foreign, target)
            target = foreign
        else:
            os.makedirs(target)
        os.chown(target, nobody, nobody)
        os.chmod(target, 0o777)
        server.reset_beacons()
        shell = s.shell("Quorvel_folders.bin", display, data)
        # The notice over the page holds the focus until it is answered.
        server.wait_beacon("painted", START_BOUND)
        window = wait_for(display.shell_window, START_BOUND, "the shell's window")
        display.focus(window)
        if how == "folder":
            shot = os.path.join(s.args.artifacts, "e2e-folders-notice.png")
            display.screenshot(shot)
            print("screenshot:", shot)
        display.run("xdotool", "key", "--clearmodifiers", "ctrl+plus")
        time.sleep(QUIET)
        s.end(shell)
        check(os.listdir(target) == [], "the shell wrote %s into another user's folder" % os.listdir(target))
        said = shell.output()
        check(os.path.join(data, "quorvel-browser") in said and "another user" in said and "memory" in said,
              "the shell did not say why:\n" + said)
        check(os.path.isdir(os.path.join(data, "folders")), "the install marker was not made beside it")


SCENARIOS = {
    "window": scenario_window,
    "report": scenario_report,
    "close": scenario_close,
    "ending": scenario_ending,
    "cookies": scenario_cookies,
    "scale": scenario_scale,
    "sandbox": scenario_sandbox,
    "wayland": scenario_wayland,
    "keys": scenario_keys,
    "popups": scenario_popups,
    "downloads": scenario_downloads,
    "recovery": scenario_recovery,
    "hang": scenario_hang,
    "memory": scenario_memory,
    "desktop": scenario_desktop,
    "language": scenario_language,
    "launcher": scenario_launcher,
    "urgency": scenario_urgency,
    "history": scenario_history,
    "finished": scenario_finished,
    "gestures": scenario_gestures,
    "folders": scenario_folders,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--shell", required=True)
    parser.add_argument("--start-page-host", required=True)
    parser.add_argument("--report-host", required=True)
    parser.add_argument("--artifacts", default=os.getcwd())
    parser.add_argument("--locale-dir", default="", help="the build's compiled catalogs")
    args = parser.parse_args()
    # A /.flatpak-info on the host root makes GLib and GDK take every program
    # for a Flatpak one; no run may start on such a host or leave one behind.
    if host_mark_present():
        print("FAILED: /.flatpak-info exists on this host's root (see the README's Desktops section)")
        return 1
    scenario = Scenario(args)
    result = 1
    try:
        SCENARIOS[args.scenario](scenario)
        result = 0
    except Failure as failure:
        print("FAILED:", failure)
    finally:
        scenario.close()
        left_mark = host_mark_present()
        if left_mark:
            remove_host_mark()
            print("FAILED: the run left /.flatpak-info on the host's root")
    if left_mark:
        return 1
    if result == 0:
        print("passed:", args.scenario)
    return result


if __name__ == "__main__":
    sys.exit(main())
