#!/usr/bin/env python3
"""The shell over a long day: its memory while a mail page opens and closes
a message view many times, and the memory ceiling against a page that leaks.

Soak: a mail page (a list, and a message pane that is an iframe) opens a
message (about 250 KB of HTML: text, a table, quoted replies, six images of
about 100 KB), waits until it has painted, and closes it again (removes the frame, or
with --reuse-frame loads about:blank in place of it), ROUNDS times,
one of 50 messages in turn. At round 0 and every EVERY rounds it waits while
the benchmark takes the summed proportional set size (Pss in
/proc/<pid>/smaps_rollup) of the shell and every process under it (its
WebKit processes), two seconds after the round and again after SETTLE
seconds with the page idle, as between two messages a user reads, and
prints both; the ratio of the last round's to round EVERY's is taken from
the second, what stays once WebKit has returned what it freed. PSS shares
a library's pages among all the processes that map it: run it on an idle
machine.

Leak: the shell on a page that keeps 20 MB more every 100 ms, for
LEAK_SECONDS: the peak PSS of its web process, sampled every 100 ms, how
many times WebKit ended it, and whether the shell still runs. With
--cgroup-mib both runs of the shell are in a memory cgroup of that limit
(root only), which lowers the ceiling as a systemd slice or a container
would; the soak then also says how often the web process was ended.

soak.py --shell BIN [--start-page-host H:P --report-host H:P] [--rounds N]
        [--every N] [--settle S] [--reuse-frame] [--leak-seconds S]
        [--cgroup-mib M]

The shell must be built with the hosts given (by default the benchmark's
own). Every wait has a bound; everything started is stopped at the end."""

import argparse
import os
import random
import shutil
import struct
import sys
import tempfile
import threading
import time
import zlib
from urllib.parse import parse_qs, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import (Display, Failure, MemoryCgroup, PssSampler, ReportServer, Shell, StartPageServer,  # noqa: E402
                     descendants, pss_kib, wait_for, web_processes)

MESSAGES = 50
IMAGES = 12

# The mail page: it drives the rounds itself and waits at each milestone
# until the benchmark has measured.
MAIL_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Inbox</title><style>
body { margin: 0; font: 14px sans-serif; }
#list { position: fixed; left: 0; top: 0; bottom: 0; width: 280px; overflow: auto; background: #eef; }
#list div { padding: 6px; border-bottom: 1px solid #ccd; }
#list .open { background: #36c; color: #fff; }
#pane { position: fixed; left: 280px; top: 0; right: 0; bottom: 0; }
iframe { border: 0; width: 100%%; height: 100%%; }
</style></head><body><div id="list"></div><div id="pane"></div><script>
var rounds = %d, every = %d, reuse = %s, round = 0, list = document.getElementById('list');
var pane = document.getElementById('pane'), kept = null;
for (var i = 0; i < %d; i++) {
  var item = document.createElement('div');
  item.textContent = 'Message ' + i + ': quarterly figures and the plan for the next release';
  list.appendChild(item);
}
function milestone(then) {
  fetch('/milestone?round=' + round).then(then, then);
}
function open() {
  round++;
  var id = round %% %d, item = list.children[id];
  item.className = 'open';
  var url = '/message?id=' + id + '&round=' + round;
  var next = function () {
    item.className = '';
    if (round %% every === 0) milestone(function () { if (round < rounds) open(); });
    else open();
  };
  if (reuse && kept) {
    // One frame for every message, each replacing the last in its history.
    kept.onload = function () {
      requestAnimationFrame(function () { requestAnimationFrame(function () {
        kept.onload = function () { kept.onload = null; next(); };
        kept.contentWindow.location.replace('about:blank');
      }); });
    };
    kept.contentWindow.location.replace(url);
    return;
  }
  var frame = document.createElement('iframe');
  frame.onload = function () {
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      if (reuse) { kept = frame; kept.onload = null; kept.contentWindow.location.replace('about:blank');
                   kept.onload = function () { kept.onload = null; next(); }; return; }
      frame.remove();
      next();
    }); });
  };
  frame.src = url;
  pane.appendChild(frame);
}
addEventListener('load', function () { milestone(open); });
</script></body></html>"""

LEAK_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var kept = [];
setInterval(function () { var a = new Uint8Array(20000000); a.fill(1); kept.push(a); }, 100);
</script></body></html>"""

WORDS = ("the quarterly figures show that our plan for the next release holds although the team asked for "
         "more time to review each change before it ships to every customer in the region").split()


def png(width, height, seed):
    """A photo-like PNG: smooth colours with noise, which compresses as
    photos do."""
    rnd = random.Random(seed)
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            n = rnd.randrange(48)
            row += bytes(((x * 255 // width + n) & 255, (y * 255 // height + n) & 255, (seed * 37 + n) & 255))
        rows.append(bytes(row))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def message(number):
    rnd = random.Random(number)
    para = lambda n: " ".join(rnd.choice(WORDS) for _ in range(n))
    parts = ["<!doctype html><html><head><meta charset='utf-8'><style>body { font: 15px serif; margin: 24px; }"
             "td { border: 1px solid #999; padding: 3px; } blockquote { border-left: 3px solid #36c; "
             "margin-left: 8px; padding-left: 8px; color: #444; }</style></head><body>",
             "<h2>Re: %s</h2><p><b>From:</b> Grace &lt;grace@example.test&gt;</p>" % para(6)]
    for i in range(6):
        parts.append("<p>%s</p><img src='/image?k=%d' width='240' height='160' alt='figure %d'>" % (
            para(300), (number + i) % IMAGES, i))
    parts.append("<table>" + "".join("<tr>" + "".join("<td>%s</td>" % para(3) for _ in range(6)) + "</tr>"
                                     for _ in range(400)) + "</table>")
    quote = lambda: "".join("<p>%s</p>" % para(90) for _ in range(170))
    parts.append("<blockquote>%s<blockquote>%s</blockquote></blockquote></body></html>" % (quote(), quote()))
    return "".join(parts).encode()


def quiet(server):
    # A shell ended while its page still loads resets connections: no news.
    server.server.handle_error = lambda request, address: None
    return server


def shell_pss_mib(shell):
    pid = shell.pid()
    return sum(pss_kib(p) or 0 for p in [pid] + descendants(pid)) / 1024


def soak(args, display, work):
    messages = [message(n) for n in range(MESSAGES)]
    images = [png(240, 160, k) for k in range(IMAGES)]
    reached, measured, lock = {}, {}, threading.Lock()

    def on_milestone(request):
        done = int(parse_qs(urlsplit(request.path).query)["round"][0])
        with lock:
            reached[done] = time.monotonic()
            measured.setdefault(done, threading.Event())
        measured[done].wait(120)
        return 200, {"Content-Type": "text/plain"}, b"ok"

    routes = {
        "/message": lambda r: (200, {"Content-Type": "text/html; charset=utf-8"},
                               messages[int(parse_qs(urlsplit(r.path).query)["id"][0])]),
        "/image": lambda r: (200, {"Content-Type": "image/png"}, images[int(parse_qs(urlsplit(r.path).query)["k"][0])]),
        "/milestone": on_milestone,
    }
    print("message size %d KB of HTML, %d images of %d KB" % (
        len(messages[0]) // 1000, 6, sum(len(i) for i in images) // IMAGES // 1000), flush=True)
    server = quiet(StartPageServer(args.start_page_host,
                                   {"*": MAIL_PAGE % (args.rounds, args.every, "true" if args.reuse_frame else "false",
                                                      MESSAGES, MESSAGES)}, routes))
    shell = None
    figures = {}
    cgroup = MemoryCgroup("quorvel-soak", args.cgroup_mib * 2**20) if args.cgroup_mib else None
    seen = set()
    try:
        os.makedirs(os.path.join(work, "soak-data"))
        shell = Shell(args.shell, "Quorvel_soak.bin", display, os.path.join(work, "soak-data"), work,
                      wrapper=cgroup.wrapper() if cgroup else ())
        started = time.monotonic()
        for done in range(0, args.rounds + 1, args.every):
            # Only when a process goes between two looks does an end pass
            # unseen; the looks come every 50 ms.
            wait_for(lambda: seen.update(web_processes(shell.pid())) or done in reached, 600, "round %d" % done)
            time.sleep(2)
            at_once = shell_pss_mib(shell)
            time.sleep(max(0, args.settle - 2))
            if not shell.running():
                raise Failure("the shell ended at round %d:\n%s" % (done, shell.output()))
            figures[done] = shell_pss_mib(shell)
            web = sum(pss_kib(p) or 0 for p in web_processes(shell.pid())) / 1024
            print("round %5d  shell and WebKit PSS %7.1f MiB after 2 s, %7.1f MiB after %d s idle "
                  "(web process %6.1f MiB)  %5.0f s" % (done, at_once, figures[done], args.settle, web,
                                                       reached[done] - started), flush=True)
            with lock:
                measured.setdefault(done, threading.Event()).set()
    finally:
        with lock:
            for event in measured.values():
                event.set()
        ended = len(seen - set(web_processes(shell.pid()))) if shell and shell.running() else None
        if shell:
            shell.close()
        if cgroup:
            cgroup.close()
        server.close()
    if cgroup:
        print("soak: the web process was ended %s times" % ended)
    first = figures.get(args.every)
    last = figures.get(args.rounds)
    if first and last and args.rounds > args.every:
        print("soak_pss_mib_round_%d %.1f\nsoak_pss_mib_round_%d %.1f\nsoak_pss_ratio_last_over_first %.3f" % (
            args.every, first, args.rounds, last, last / first))


def leak(args, display, work):
    server = quiet(StartPageServer(args.start_page_host, {"*": LEAK_PAGE}))
    cgroup = MemoryCgroup("quorvel-leak", args.cgroup_mib * 2**20) if args.cgroup_mib else None
    shell = sampler = None
    try:
        os.makedirs(os.path.join(work, "leak-data"))
        shell = Shell(args.shell, "Quorvel_soak.bin", display, os.path.join(work, "leak-data"), work,
                      wrapper=cgroup.wrapper() if cgroup else ())
        sampler = PssSampler(shell.pid())
        seen, until = set(), time.monotonic() + args.leak_seconds
        while time.monotonic() < until:
            seen.update(web_processes(shell.pid()))
            time.sleep(0.1)
        ended = len(seen - set(web_processes(shell.pid())))
        running = shell.running()
    finally:
        if sampler:
            sampler.close()
        if shell:
            shell.close()
        if cgroup:
            cgroup.close()
        server.close()
    print("leak: %d s, peak web process PSS %.0f MiB, the web process ended %d times, shell %s, "
          "%d samples (longest gap %.2f s)" % (args.leak_seconds, sampler.peak_mib(), ended,
                                               "still running" if running else "ENDED", sampler.samples,
                                               sampler.longest_gap))
    print("leak_peak_web_pss_mib %.0f\nleak_ends %d" % (sampler.peak_mib(), ended))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--shell", required=True)
    parser.add_argument("--start-page-host", default="127.0.0.1:18680")
    parser.add_argument("--report-host", default="127.0.0.1:18681")
    parser.add_argument("--rounds", type=int, default=2000)
    parser.add_argument("--every", type=int, default=200)
    parser.add_argument("--settle", type=int, default=15)
    parser.add_argument("--reuse-frame", action="store_true",
                        help="open every message in one frame instead of a new one each time")
    parser.add_argument("--leak-seconds", type=int, default=30)
    parser.add_argument("--cgroup-mib", type=int, default=0)
    args = parser.parse_args()
    if args.rounds % args.every:
        raise Failure("--rounds must be a multiple of --every")
    work = tempfile.mkdtemp(prefix="quorvel-soak-")
    display = reports = None
    try:
        display = Display(1280, 1024)
        reports = ReportServer(args.report_host)
        soak(args, display, work)
        leak(args, display, work)
    finally:
        if reports:
            reports.close()
        if display:
            display.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("soak: " + str(e), file=sys.stderr)
        sys.exit(1)
