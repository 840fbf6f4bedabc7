#!/usr/bin/env python3
"""Side-by-side measurement of the terminal against a bare Qt Widgets window (run by scripts/measure).

    measure.py BINDIR SECONDS RUNS

Runs on the X display in $DISPLAY. BINDIR holds tarvik, tarvik-dispatch-sim, barewindow and mapwait of one
release build. The terminal runs from a fresh program folder with the Internet bearer towards the
dispatch-server simulator and GPS by UDP at 1 Hz (scripts/gpsfeed.py). Prints:
  - start-up: time from the fork to the main window mapped (median of RUNS starts of each, alternating);
  - idle, both running side by side for SECONDS: CPU time as % of one core, threads (most seen), resident
    memory (first and last sample) and the shared libraries mapped;
and the ratios of the terminal to the bare window.
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
SCRIPTS = os.path.dirname(os.path.abspath(__file__))
DEVICE = "1.200.7"


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_ticks(pid):
    """utime + stime of the whole process (ended threads included), in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        rest = f.read().rsplit(")", 1)[1].split()
    return int(rest[11]) + int(rest[12])


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def shared_libraries(pid):
    libs = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and ".so" in os.path.basename(parts[5]):
                libs.add(parts[5])
    return libs


class Started:
    """A program started through mapwait: pid, milliseconds to its window mapped."""

    def __init__(self, bindir, title, argv, cwd, env):
        self.waiter = subprocess.Popen([os.path.join(bindir, "mapwait"), title] + argv, cwd=cwd, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.waiter.stdout.readline().split()
        if len(line) != 2:
            self.waiter.wait()
            raise RuntimeError(f"{argv[0]}: no window titled {title!r} was mapped")
        self.pid, self.ms = int(line[0]), float(line[1])

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.waiter.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            self.waiter.wait()


def write_ini(folder, unit_port, gps_port, server_port):
    with open(os.path.join(folder, "Tarvik.ini"), "w") as f:
        f.write(f"""[GENERAL]
DeviceID={DEVICE}
MsgFile={folder}/messages.txt
[CDPD]
Active=True
Packetize=True
ReceivePort={unit_port}
TransmitPort={server_port}
[IP]
Address1=127
Address2=0
Address3=0
Address4=1
[GPS]
UDPActive=True
UDPPort={gps_port}
""")


def start_sim(bindir, folder, lifetime):
    record = open(os.path.join(folder, "sim.log"), "w")
    sim = subprocess.Popen([os.path.join(bindir, "tarvik-dispatch-sim"), "--listen", "127.0.0.1:0", "--device",
                            DEVICE, "--packetize", "on", "--lifetime", str(lifetime)],
                           stdin=subprocess.PIPE, stdout=record, text=True)
    for _ in range(100):
        with open(record.name) as f:
            for line in f:
                if '"ev":"ready"' in line:
                    port = int(line.split('"listen":"127.0.0.1:')[1].split('"')[0])
                    return sim, port
        time.sleep(0.1)
    sim.kill()
    raise RuntimeError("the dispatch-server simulator did not start")


def main():
    bindir, seconds, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    folder = tempfile.mkdtemp(prefix="tarvik-measure-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    env.pop("QT_LOGGING_RULES", None)
    shutil.copy(os.path.join(bindir, "tarvik"), folder)
    sim, server_port = start_sim(bindir, folder, seconds + 60 * runs + 600)
    gps_port = free_udp_port()
    write_ini(folder, free_udp_port(), gps_port, server_port)
    gps = subprocess.Popen([sys.executable, os.path.join(SCRIPTS, "gpsfeed.py"), str(gps_port)])
    tarvik = [os.path.join(folder, "tarvik")]
    bare = [os.path.join(bindir, "barewindow")]
    running = []
    try:
        # Start-up: one unmeasured start of each (file cache), then RUNS starts of each, alternating.
        times = {"tarvik": [], "bare": []}
        for i in range(runs + 1):
            order = [("bare", "Bare window", bare), ("tarvik", "Tarvik", tarvik)]
            if i % 2:
                order.reverse()
            for name, title, argv in order:
                p = Started(bindir, title, argv, folder, env)
                time.sleep(1.0)  # let it finish its start before it is stopped
                p.stop()
                if i:
                    times[name].append(p.ms)
        start_t, start_b = statistics.median(times["tarvik"]), statistics.median(times["bare"])

        # Idle, side by side.
        t = Started(bindir, "Tarvik", tarvik, folder, env)
        running.append(t)
        b = Started(bindir, "Bare window", bare, folder, env)
        running.append(b)
        time.sleep(10)  # start-up done, first reports delivered
        libs_t, libs_b = len(shared_libraries(t.pid)), len(shared_libraries(b.pid))
        rss0 = {p: status_field(p.pid, "VmRSS") for p in (t, b)}
        ticks0 = {p: cpu_ticks(p.pid) for p in (t, b)}
        wall0 = time.monotonic()
        most = {p: 0 for p in (t, b)}
        while time.monotonic() - wall0 < seconds:
            for p in (t, b):
                most[p] = max(most[p], status_field(p.pid, "Threads"))
            time.sleep(1)
        wall = time.monotonic() - wall0
        cpu = {p: 100.0 * (cpu_ticks(p.pid) - ticks0[p]) / CLK_TCK / wall for p in (t, b)}
        rss1 = {p: status_field(p.pid, "VmRSS") for p in (t, b)}
        last = {p: status_field(p.pid, "Threads") for p in (t, b)}
        with open(os.path.join(folder, "sim.log")) as f:
            heard = sum(1 for line in f if '"ev":"frameset-in"' in line)
    finally:
        for p in running:
            p.stop()
        gps.terminate()
        gps.wait()
        try:
            sim.stdin.write("quit\n")
            sim.stdin.close()
        except BrokenPipeError:
            pass
        sim.wait()
        shutil.rmtree(folder, ignore_errors=True)

    def ratio(a, b):
        return f"{a / b:.2f}" if b else "-"

    print(f"scripts/measure: idle {seconds} s side by side, start-up median of {runs} starts each")
    print(f"{'':34}{'tarvik':>10}{'bare':>10}{'ratio':>8}")
    print(f"{'start-up to window mapped (ms)':34}{start_t:10.0f}{start_b:10.0f}{ratio(start_t, start_b):>8}")
    print(f"{'idle CPU (% of one core)':34}{cpu[t]:10.3f}{cpu[b]:10.3f}{ratio(cpu[t], cpu[b]):>8}")
    print(f"{'threads (most seen)':34}{most[t]:10d}{most[b]:10d}{ratio(most[t], most[b]):>8}")
    print(f"{'threads at end':34}{last[t]:10d}{last[b]:10d}{ratio(last[t], last[b]):>8}")
    print(f"{'resident memory at start (MiB)':34}{rss0[t] / 1024:10.1f}{rss0[b] / 1024:10.1f}"
          f"{ratio(rss0[t], rss0[b]):>8}")
    print(f"{'resident memory at end (MiB)':34}{rss1[t] / 1024:10.1f}{rss1[b] / 1024:10.1f}"
          f"{ratio(rss1[t], rss1[b]):>8}")
    print(f"{'shared libraries mapped':34}{libs_t:10d}{libs_b:10d}{ratio(libs_t, libs_b):>8}")
    print(f"server frame sets from the unit during the run: {heard} (the bearer was live)")


if __name__ == "__main__":
    main()
