#!/usr/bin/env python3
"""Side-by-side measurement of the terminal against a bare Qt Widgets window (run by scripts/measure).

    measure.py BINDIR SECONDS RUNS
    measure.py BINDIR --traffic SECONDS SAMPLE_SECONDS

Runs on the X display in $DISPLAY. BINDIR holds tarvik, tarvik-dispatch-sim, barewindow and mapwait of one
release build. The terminal runs from a fresh program folder with the Internet bearer towards the
dispatch-server simulator and GPS by UDP at 1 Hz (scripts/gpsfeed.py). Prints:
  - start-up: time from the fork to the main window mapped (median of RUNS starts of each, alternating);
  - idle, both running side by side for SECONDS: CPU time as % of one core, threads (most seen), resident
    memory (first and last sample) and the shared libraries mapped;
and the ratios of the terminal to the bare window.

With --traffic it runs both side by side for SECONDS under steady traffic instead (see traffic()) and samples
their resident memory every SAMPLE_SECONDS.
"""
import json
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


def write_ini(folder, unit_port, gps_port, server_port, extra=""):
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
""" + extra)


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


def stop_sim(sim):
    """Ends the simulator as a test would: "quit" on its input, then waits for it."""
    try:
        sim.stdin.write("quit\n")
        sim.stdin.close()
    except BrokenPipeError:
        pass
    sim.wait()


def stop_peers(gps, sim):
    gps.terminate()
    gps.wait()
    stop_sim(sim)


class Record:
    """The simulator's record, read as it grows: counts of messages from the unit (by type) and of server
    messages the unit acknowledged."""

    def __init__(self, path):
        self.file = open(path)
        self.rest = ""
        self.from_unit = {}
        self.delivered = {}
        self.violations = 0

    def read(self):
        self.rest += self.file.read()
        lines = self.rest.split("\n")
        self.rest = lines.pop()
        for line in lines:
            if '"ev":"message"' in line:
                kind = json.loads(line)["type"]
                self.from_unit[kind] = self.from_unit.get(kind, 0) + 1
            elif '"ev":"delivered"' in line:
                kind = json.loads(line)["type"]
                self.delivered[kind] = self.delivered.get(kind, 0) + 1
            elif '"ev":"violation"' in line:
                self.violations += 1


def slope_per_hour(points):
    """Least-squares slope of (seconds, KiB) points, in KiB per hour."""
    n = len(points)
    if n < 2:
        return 0.0
    mt = sum(t for t, _ in points) / n
    mv = sum(v for _, v in points) / n
    den = sum((t - mt) ** 2 for t, _ in points)
    return 3600.0 * sum((t - mt) * (v - mv) for t, v in points) / den if den else 0.0


# Traffic of the --traffic run: a server text every TEXT_EVERY seconds (of a length that varies), a poll
# (answered by a position report) every POLL_EVERY seconds, position reports by time every REPORT_EVERY
# seconds from the reporting rules, and a GPS drive there and back with PARK seconds parked at each end
# (starts and stops with their trip reports).
TEXT_EVERY = 3
POLL_EVERY = 20
REPORT_EVERY = 5
PARK = 60
TRAFFIC_INI = f"""[REPORTING]
CityMinTime={REPORT_EVERY}
CityMaxTime={REPORT_EVERY}
HighwayMinTime={REPORT_EVERY}
HighwayMaxTime={REPORT_EVERY}
StopTime=30
"""


def traffic(bindir, seconds, every):
    """The terminal and the bare window side by side for SECONDS under steady traffic both ways; their
    resident memory is sampled every EVERY seconds (after 10 s of start-up)."""
    folder = tempfile.mkdtemp(prefix="tarvik-traffic-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    env.pop("QT_LOGGING_RULES", None)
    shutil.copy(os.path.join(bindir, "tarvik"), folder)
    sim, server_port = start_sim(bindir, folder, seconds + 600)
    gps_port = free_udp_port()
    write_ini(folder, free_udp_port(), gps_port, server_port, TRAFFIC_INI)
    gps = subprocess.Popen([sys.executable, os.path.join(SCRIPTS, "gpsfeed.py"), str(gps_port), "--loop", str(PARK)])
    record = Record(os.path.join(folder, "sim.log"))
    running = []
    samples = []  # (seconds, tarvik VmRSS, tarvik RssAnon, bare VmRSS, tarvik threads), KiB
    texts = polls = 0
    try:
        t = Started(bindir, "Tarvik", [os.path.join(folder, "tarvik")], folder, env)
        running.append(t)
        b = Started(bindir, "Bare window", [os.path.join(bindir, "barewindow")], folder, env)
        running.append(b)
        time.sleep(10)
        ticks0 = cpu_ticks(t.pid)
        wall0 = time.monotonic()
        print(f"scripts/measure --traffic {seconds} {every}: a server text every {TEXT_EVERY} s, a poll every "
              f"{POLL_EVERY} s, position reports every {REPORT_EVERY} s, GPS at 1 Hz (a drive there and back)")
        print(f"{'s':>6}{'tarvik KiB':>12}{'anon KiB':>10}{'bare KiB':>10}{'ratio':>7}{'threads':>8}"
              f"{'texts in':>9}{'from unit':>10}", flush=True)
        second = 0
        while True:
            elapsed = time.monotonic() - wall0
            if elapsed >= second * every or elapsed >= seconds:
                record.read()
                row = (round(elapsed), status_field(t.pid, "VmRSS"), status_field(t.pid, "RssAnon"),
                       status_field(b.pid, "VmRSS"), status_field(t.pid, "Threads"))
                samples.append(row)
                print(f"{row[0]:6d}{row[1]:12d}{row[2]:10d}{row[3]:10d}{row[1] / row[3]:7.2f}{row[4]:8d}"
                      f"{sum(record.delivered.values()):9d}{sum(record.from_unit.values()):10d}", flush=True)
                second += 1
            if elapsed >= seconds:
                break
            tick = int(elapsed)
            if tick % TEXT_EVERY == 0:
                texts += 1
                sim.stdin.write(f"text-from Dispatch Message {texts}: " + "steady traffic " * (texts % 12) + "\n")
            if tick % POLL_EVERY == 0:
                polls += 1
                sim.stdin.write("poll\n")
            sim.stdin.flush()
            time.sleep(max(0.0, wall0 + tick + 1 - time.monotonic()))
        cpu = 100.0 * (cpu_ticks(t.pid) - ticks0) / CLK_TCK / (time.monotonic() - wall0)
        time.sleep(5)  # the last texts and reports are delivered
        record.read()
    finally:
        for p in running:
            p.stop()
        stop_peers(gps, sim)
        if os.environ.get("TARVIK_KEEP"):
            print("kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)

    half = [s for s in samples if s[0] >= seconds / 2]
    first, last = samples[0], samples[-1]
    print(f"{'':34}{'tarvik':>10}{'bare':>10}{'ratio':>8}")
    for name, s in (("at start", first), ("at end", last)):
        print(f"{'resident memory ' + name + ' (MiB)':34}{s[1] / 1024:10.1f}{s[3] / 1024:10.1f}{s[1] / s[3]:8.2f}")
    most_t, most_b = max(s[1] for s in samples), max(s[3] for s in samples)
    print(f"{'resident memory, most (MiB)':34}{most_t / 1024:10.1f}{most_b / 1024:10.1f}{most_t / most_b:8.2f}")
    print(f"{'slope, second half (KiB/hour)':34}{slope_per_hour([(s[0], s[1]) for s in half]):10.0f}"
          f"{slope_per_hour([(s[0], s[3]) for s in half]):10.0f}")
    print(f"{'anonymous memory slope (KiB/hour)':34}{slope_per_hour([(s[0], s[2]) for s in half]):10.0f}")
    print(f"terminal CPU during the run: {cpu:.2f} % of one core")
    def kinds(counts):
        return f"{sum(counts.values())} (" + ", ".join(f"type {k}: {v}" for k, v in sorted(counts.items())) + ")"

    print(f"server messages queued: {texts} texts, {polls} polls; acknowledged by the terminal: "
          f"{kinds(record.delivered)}")
    print(f"messages from the terminal to the server: {kinds(record.from_unit)}")
    print(f"protocol violations recorded by the server: {record.violations}")


def main():
    if sys.argv[2] == "--traffic":
        traffic(os.path.abspath(sys.argv[1]), int(sys.argv[3]), int(sys.argv[4]))
        return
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
        stop_peers(gps, sim)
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
