#!/usr/bin/env python3
"""Power cuts: the real terminal killed with SIGKILL at random moments and started again, many times.

    powercut.py TARVIK DISPATCH_SIM [RUNS [SECONDS [SEED]]]

The terminal's program folder starts with STORED messages kept in outbox.dat (type 12, each with its own
number); every start also stores its start-up report. The terminal delivers them to the dispatch-server
simulator over the Internet bearer while it is killed at a random moment 0.05 to 1.5 s after each start,
RUNS times or until SECONDS have passed; a last start then runs until nothing is pending. Checked:
  - no stored message is lost: the server has every numbered message at least once, and the outbox holds
    nothing pending at the end;
  - a message reaches the server twice only when the kill fell after the server had acknowledged it and
    before the terminal could record that on disk: the run in which the server first acknowledged it was
    killed less than KILL_WINDOW_MS after that acknowledgement (such duplicates are counted);
  - the server recorded no protocol violation.
Exit status 0 when every check holds; the figures go to standard output.
"""
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

DEVICE = "1.200.7"
STORED = 300
KILL_WINDOW_MS = 500  # from the server's acknowledgement to the kill: time enough for the mark to reach disk


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def outbox_record(number, data):
    # status pending, record length, reserved 0, priority 5, pager 0, message number, message
    return struct.pack("<BhBBhi", 1, 8 + len(data), 0, 5, 0, number) + data


def pending_records(path):
    """Pending records of an outbox file that a start would load (its readable prefix)."""
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return 0
    at, pending = 0, 0
    while at + 11 <= len(data):
        status, length, reserved, priority = data[at], struct.unpack_from("<h", data, at + 1)[0], data[at + 3], \
            data[at + 4]
        if status > 1 or length < 9 or at + 3 + length > len(data) or priority > 10:
            break
        if reserved == 0 and status == 1:
            pending += 1
        at += 3 + length
    return pending


def main():
    tarvik, simexe = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 600
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else int(time.time())
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(prefix="tarvik-powercut-")
    shutil.copy(tarvik, folder)
    exe = os.path.join(folder, os.path.basename(tarvik))
    record = os.path.join(folder, "sim.log")
    sim = subprocess.Popen([simexe, "--listen", "127.0.0.1:0", "--device", DEVICE, "--packetize", "on",
                            "--lifetime", str(int(seconds) + 300)],
                           stdin=subprocess.PIPE, stdout=open(record, "w"), text=True)
    sim_zero = time.monotonic()  # the simulator's t counts from about here
    server_port = None
    for _ in range(100):
        for line in open(record):
            if '"ev":"ready"' in line:
                server_port = int(line.split('"listen":"127.0.0.1:')[1].split('"')[0])
        if server_port:
            break
        time.sleep(0.1)
    if not server_port:
        print("the dispatch-server simulator did not start")
        return 1
    with open(os.path.join(folder, "Tarvik.ini"), "w") as f:
        f.write(f"[GENERAL]\nDeviceID={DEVICE}\nMsgFile={folder}/messages.txt\n[CDPD]\nActive=True\n"
                f"Packetize=True\nReceivePort={free_udp_port()}\nTransmitPort={server_port}\n"
                "[IP]\nAddress1=127\nAddress2=0\nAddress3=0\nAddress4=1\n")
    with open(os.path.join(folder, "outbox.dat"), "wb") as f:
        for i in range(STORED):
            f.write(outbox_record(5000 + i, bytes([12]) + struct.pack("<ii", i, i)))

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # A killed process reports nothing: leak checking is for the last, orderly exit only.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    kills = []  # simulator time (ms) of every kill
    started = time.monotonic()
    done = 0
    status = 0
    try:
        while done < runs and time.monotonic() - started < seconds:
            p = subprocess.Popen([exe], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, 1.5))
            os.kill(p.pid, signal.SIGKILL)
            kills.append((time.monotonic() - sim_zero) * 1000.0)
            p.wait()
            done += 1
        # The last start runs until the outbox has nothing pending and the server has everything.
        env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + ":detect_leaks=1"
        p = subprocess.Popen([exe], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            time.sleep(1)
            numbered = set()
            for line in open(record):
                if '"ev":"message"' in line and '"type":12' in line:
                    numbered.add(json.loads(line)["hex"])
            if len(numbered) >= STORED:
                break
        time.sleep(2)  # the last acknowledgements are recorded
        p.send_signal(signal.SIGTERM)
        _, err = p.communicate(timeout=30)
        if "ERROR: AddressSanitizer" in err or "ERROR: LeakSanitizer" in err or "runtime error" in err:
            print(err)
            status = 1
    finally:
        try:
            sim.stdin.write("quit\n")
            sim.stdin.close()
        except BrokenPipeError:
            pass
        sim.wait()

    recs = [json.loads(line) for line in open(record)]
    acks = {}  # message hex -> simulator time of the first acknowledgement of its last fragment
    copies = {}
    last_frame_hex = {}
    for r in recs:
        if r["ev"] == "message" and r["type"] == 12:
            copies[r["hex"]] = copies.get(r["hex"], 0) + 1
            last_frame_hex[r["seq"]] = r["hex"]
        elif r["ev"] == "ack-out" and r["seq"] in last_frame_hex:
            acks.setdefault(last_frame_hex.pop(r["seq"]), r["t"])
    expected = {(bytes([12]) + struct.pack("<ii", i, i)).hex() for i in range(STORED)}
    lost = expected - set(copies)
    duplicates = {h: n - 1 for h, n in copies.items() if n > 1}
    unexplained = []
    for h in duplicates:
        t_ack = acks.get(h)
        if t_ack is None or not any(0 <= k - t_ack < KILL_WINDOW_MS for k in kills):
            unexplained.append(h)
    violations = [r for r in recs if r["ev"] == "violation"]
    startups = sum(1 for r in recs if r["ev"] == "message" and r["type"] == 155)
    left = pending_records(os.path.join(folder, "outbox.dat"))

    print(f"powercut: seed {seed}, {done} kills in {time.monotonic() - started:.0f} s, then a last start")
    print(f"stored messages: {STORED}, lost: {len(lost)}, pending in the outbox at the end: {left}")
    print(f"duplicates at the server: {sum(duplicates.values())} copies of {len(duplicates)} messages, "
          f"{len(unexplained)} not explained by a kill within {KILL_WINDOW_MS} ms of the acknowledgement")
    print(f"start-up reports received: {startups}; protocol violations: {len(violations)}")
    if lost or left or unexplained or violations:
        status = 1
        print("kept for inspection:", folder)
    else:
        shutil.rmtree(folder, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
