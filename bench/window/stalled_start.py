#!/usr/bin/env python3
"""How long the window takes to answer its diagnostic console while Start meets a stalled
sound server, and how soon after the server is back a new Start shows the first frame.

Starts a private test server (LARKLINE_TEST_SERVER=pipewire for PipeWire), the window
(bench_window_stalled_start) with the console on a pipe, and asks `_lrk.state()` every 20 ms,
timing each answer: for 2 s before; then, after a second recorded, with the server stopped
(SIGSTOP) and Start pressed for STALL seconds, Play pressed for 5 s, and the settings opened
with "Unlock device names" pressed for 5 s, and the settings opened with "Measure latency" pressed
for 5 s; then for 3 s after the server goes on. Then Start is pressed again and
`_lrk.lastFrame()` asked until a frame is there: the time from the server going on to that
answer. Last, the server is killed, started anew 2 s later, Start pressed at once, and the
same time measured from the new server's start. Last, a second window is started while the
server is stopped: the time to its first answer, beside the first window's on a running
server. Prints the figures and the status line's changes.

  bench/window/stalled_start.py [path/to/bench_window_stalled_start] [STALL seconds]
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
FIXTURE = os.path.join(REPO, "tests", "platform", "pulse-fixture.sh")
INTERVAL = 0.02


def main():
    session = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        REPO, "build", "release", "bench", "window", "bench_window_stalled_start")
    stall = float(sys.argv[2]) if len(sys.argv) > 2 else 8.0
    work = tempfile.mkdtemp()
    server = os.path.join(work, "pulse")
    subprocess.run([FIXTURE, "start", server], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, PULSE_SERVER="unix:" + server + "/native",
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    press_file = os.path.join(work, "press")

    def launch():
        return subprocess.Popen([session, press_file, str(stall + 120)], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)

    window = launch()
    log = []
    started = time.monotonic()

    def read_log(process):
        for line in process.stderr:
            log.append("%6.2f s  %s" % (time.monotonic() - started, line.decode(errors="replace").rstrip()))

    threading.Thread(target=read_log, args=(window,), daemon=True).start()
    pending = b""

    def ask(limit):
        """Seconds until the answer to one line, or None when none came within limit."""
        nonlocal pending
        sent = time.monotonic()
        window.stdin.write(b"_lrk.state()\n")
        while b"\n" not in pending:
            left = limit - (time.monotonic() - sent)
            if left <= 0 or not select.select([window.stdout], [], [], left)[0]:
                return None
            chunk = os.read(window.stdout.fileno(), 65536)
            if not chunk:
                return None
            pending += chunk
        pending = pending.split(b"\n", 1)[1]
        return time.monotonic() - sent

    def press(what="start"):
        with open(press_file, "w") as f:
            f.write(what)
        # The window polls every 10 ms; one press at a time.
        while os.path.exists(press_file):
            time.sleep(0.005)

    def last_frame():
        nonlocal pending
        window.stdin.write(b"_lrk.lastFrame()\n")
        while b"\n" not in pending:
            if not select.select([window.stdout], [], [], 10.0)[0]:
                raise SystemExit("the window did not answer within 10 s")
            pending += os.read(window.stdout.fileno(), 65536)
        line, pending = pending.split(b"\n", 1)
        return line.strip()

    def first_frame(since, limit=30.0):
        """Seconds from `since` until `_lrk.lastFrame()` answers a frame it did not before."""
        before = last_frame()
        while time.monotonic() - since < limit:
            answer = last_frame()
            if answer not in (b"", b"null", before):
                return time.monotonic() - since
            time.sleep(INTERVAL)
        raise SystemExit("no frame within %.0f s" % limit)

    def phase(seconds):
        worst, count = 0.0, 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            answer = ask(10.0)
            if answer is None:
                raise SystemExit("the window did not answer within 10 s")
            worst, count = max(worst, answer), count + 1
            time.sleep(INTERVAL)
        return worst, count

    try:
        first_answer = ask(60.0)
        if first_answer is None:
            raise SystemExit("the window never answered")
        launch_to_answer = time.monotonic() - started
        results = [("before", phase(2.0))]
        # Something to replay: a second and a half recorded.
        press("start")
        first_frame(time.monotonic())
        press("rec")
        time.sleep(1.5)
        press("stop")
        time.sleep(0.5)
        subprocess.run([FIXTURE, "pause", server], check=True)
        press("start")
        results.append(("server stopped, Start pressed", phase(stall)))
        press("play")
        results.append(("server stopped, Play pressed", phase(5.0)))
        press("prime")
        results.append(("server stopped, Unlock pressed", phase(5.0)))
        press("latency")
        results.append(("server stopped, Measure latency", phase(5.0)))
        press("close")
        subprocess.run([FIXTURE, "resume", server], check=True)
        # The failed Start left the window stopped: Start again as soon as the server is back.
        back = time.monotonic()
        press("start")
        figures = ["stalled server going on -> first frame: %.0f ms" % (first_frame(back) * 1000)]
        results.append(("server going on, monitoring", phase(3.0)))
        # Lost while monitoring: the window stops; a new server, and Start at once.
        subprocess.run([FIXTURE, "kill", server], check=True)
        time.sleep(2.0)
        subprocess.run([FIXTURE, "start", server], check=True, stdout=subprocess.DEVNULL)
        back = time.monotonic()
        press("start")
        figures.append("killed server started anew -> first frame: %.0f ms" % (first_frame(back) * 1000))
        # A window that starts while the server is stopped.
        window.stdin.close()
        window.terminate()
        window.wait(10)
        subprocess.run([FIXTURE, "pause", server], check=True)
        launched = time.monotonic()
        window = launch()
        log.append("%6.2f s  (a second window, the server stopped)" % (launched - started))
        threading.Thread(target=read_log, args=(window,), daemon=True).start()
        pending = b""
        if ask(60.0) is None:
            raise SystemExit("the window started on a stopped server never answered")
        figures.append("window start -> first answer: %.0f ms (server running), %.0f ms (server stopped)"
                       % (launch_to_answer * 1000, (time.monotonic() - launched) * 1000))
        results.append(("started on a stopped server", phase(4.0)))
        subprocess.run([FIXTURE, "resume", server], check=True)
        for name, (worst, count) in results:
            print("%-32s worst answer %6.1f ms over %d answers" % (name, worst * 1000, count))
        print("\n".join(figures))
    finally:
        if not window.stdin.closed:
            window.stdin.close()
        window.terminate()
        window.wait(10)
        subprocess.run([FIXTURE, "resume", server], stderr=subprocess.DEVNULL)
        subprocess.run([FIXTURE, "stop", server], stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
        print("\n".join(log))


if __name__ == "__main__":
    main()
