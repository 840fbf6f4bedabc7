#!/usr/bin/env python3
"""Link throughput of the real terminal against the dispatch-server simulator (run by scripts/linkcheck).

    linkcheck.py BINDIR REPORTS TEXTS

Runs on the X display in $DISPLAY. Two phases, each timed from the simulator's own record:
  1. a full outbox: the terminal starts with REPORTS stored messages in outbox.dat (type 12 test messages
     of 9 bytes, priority 5, each with its own number) and delivers them to the server;
  2. a burst of TEXTS server text messages, all queued at once, delivered to the terminal.
For each phase it prints the delivered rate (from the first delivery to the last), that rate as a fraction of the protocol's ceiling (four
sequence slots each way, one frame set per 200 ms tick of the terminal: 20 messages a second) and the
terminal's CPU time per message.

Profiling the text phase (the figures above then mean little):
  TARVIK_PERF=FILE       runs `perf record -g` on the terminal during the burst of texts into FILE;
  TARVIK_CALLGRIND=FILE  runs the terminal under callgrind, collecting only during the burst (FILE is the
                         callgrind output), and prints the instructions per text, a figure that hardly
                         moves with the machine's load.
"""
import glob
import json
import os
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

SLOTS = 4
CEILING = 20.0  # messages a second: 4 slots x 5 frame sets a second


def outbox_record(number, data):
    # status pending, record length, reserved 0, priority 5, pager 0, message number, message
    return struct.pack("<BhBBhi", 1, 8 + len(data), 0, 5, 0, number) + data


def records(path, ev):
    out = []
    with open(path) as f:
        for line in f:
            if f'"ev":"{ev}"' in line:
                out.append(json.loads(line))
    return out


def callgrind_total(out):
    """The instructions counted in the newest dump on request of callgrind (OUT.1, OUT.2, ...)."""
    dumps = sorted((d for d in glob.glob(glob.escape(out) + ".*") if d.rsplit(".", 1)[1].isdigit()),
                   key=os.path.getmtime)
    with open(dumps[-1]) as f:
        for line in f:
            if line.startswith("totals:"):
                return int(line.split()[1])
    return None


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def main():
    bindir, reports, texts = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    folder = tempfile.mkdtemp(prefix="tarvik-linkcheck-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    shutil.copy(os.path.join(bindir, "tarvik"), folder)
    sim, server_port = measure.start_sim(bindir, folder, 600)
    log = os.path.join(folder, "sim.log")
    measure.write_ini(folder, measure.free_udp_port(), measure.free_udp_port(), server_port)
    with open(os.path.join(folder, "outbox.dat"), "wb") as f:
        for i in range(reports):
            f.write(outbox_record(1000 + i, bytes([12]) + struct.pack("<ii", i, i)))
    terminal = None
    try:
        argv = [os.path.join(folder, "tarvik")]
        callgrind = os.environ.get("TARVIK_CALLGRIND")
        if callgrind:
            argv = ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                    f"--callgrind-out-file={os.path.abspath(callgrind)}"] + argv
        terminal = measure.Started(bindir, "Tarvik", argv, folder, env)

        def stored():
            return [r for r in records(log, "message") if r["type"] == 12]

        # CPU is counted from the first stored message's arrival, after start-up.
        if not wait_for(lambda: len(stored()) >= 1, 20):
            raise RuntimeError("no stored message arrived")
        ticks0 = measure.cpu_ticks(terminal.pid)
        first = len(stored())
        if not wait_for(lambda: len(stored()) >= reports, 10 + reports / 5):
            raise RuntimeError(f"only {len(stored())} of {reports} stored messages arrived")
        ticks1 = measure.cpu_ticks(terminal.pid)
        got = stored()
        up_span = (got[-1]["t"] - got[0]["t"]) / 1000.0
        up_rate = (len(got) - SLOTS) / up_span  # the first four share the first tick
        up_cpu = 1000.0 * (ticks1 - ticks0) / measure.CLK_TCK / (len(got) - first)

        time.sleep(2)  # the start-up traffic is over
        before = len(records(log, "delivered"))
        profiler = None
        if os.environ.get("TARVIK_PERF"):
            profiler = subprocess.Popen(["perf", "record", "-q", "-g", "-p", str(terminal.pid), "-o",
                                         os.environ["TARVIK_PERF"]], stderr=subprocess.DEVNULL)
            time.sleep(1)
        if callgrind:
            subprocess.run(["callgrind_control", "-z", str(terminal.pid)], stdout=subprocess.DEVNULL, check=True)
            subprocess.run(["callgrind_control", "-i", "on", str(terminal.pid)], stdout=subprocess.DEVNULL,
                           check=True)
        ticks2 = measure.cpu_ticks(terminal.pid)
        for i in range(texts):
            sim.stdin.write(f"text Burst message {i}\n")
        sim.stdin.flush()

        def delivered():
            return records(log, "delivered")[before:]

        if not wait_for(lambda: len(delivered()) >= texts, 10 + texts / 5):
            raise RuntimeError(f"only {len(delivered())} of {texts} server texts were delivered")
        ticks3 = measure.cpu_ticks(terminal.pid)
        if profiler:
            profiler.send_signal(signal.SIGINT)
            profiler.wait()
        instructions = None
        if callgrind:
            subprocess.run(["callgrind_control", "-i", "off", str(terminal.pid)], stdout=subprocess.DEVNULL,
                           check=True)
            subprocess.run(["callgrind_control", "-d", str(terminal.pid)], stdout=subprocess.DEVNULL,
                           check=True)
            instructions = callgrind_total(callgrind)
        done = delivered()
        span = (done[-1]["t"] - done[0]["t"]) / 1000.0
        down_rate = (texts - SLOTS) / span
        down_cpu = 1000.0 * (ticks3 - ticks2) / measure.CLK_TCK / texts
        violations = len(records(log, "violation"))
    finally:
        if terminal:
            terminal.stop()
        measure.stop_sim(sim)
        if os.environ.get("TARVIK_KEEP"):
            print("kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)

    print(f"scripts/linkcheck: protocol ceiling {CEILING:.0f} messages a second each way")
    print(f"stored reports to the server: {reports} in {up_span:.2f} s: {up_rate:.2f}/s = "
          f"{up_rate / CEILING:.3f} of the ceiling; terminal CPU {up_cpu:.2f} ms per report")
    print(f"server texts to the terminal: {texts} in {span:.2f} s: {down_rate:.2f}/s = "
          f"{down_rate / CEILING:.3f} of the ceiling; terminal CPU {down_cpu:.2f} ms per text")
    if instructions is not None:
        print(f"instructions in the burst of texts (callgrind): {instructions / texts / 1e6:.3f} million per text")
    print(f"protocol violations recorded by the server: {violations}")


if __name__ == "__main__":
    main()
