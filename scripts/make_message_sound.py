#!/usr/bin/python3
"""Writes the incoming-message sound, src/app/sounds/msg.wav: a two-note chime as a RIFF WAVE file,
PCM, one channel, 22050 samples per second, 8 bits per sample, 21579 samples (just under a second).

Run it again only to change the sound; the program embeds the committed file as a Qt resource.
Usage: scripts/make_message_sound.py [output path]
"""
import math
import struct
import sys
from pathlib import Path

RATE = 22050
SAMPLES = 21579
NOTES = [(0.00, 880.0), (0.16, 1318.5)]  # start in seconds, frequency in Hz (A5, then E6)


def sample(t):
    value = 0.0
    for start, freq in NOTES:
        if t < start:
            continue
        u = t - start
        attack = min(1.0, u / 0.005)          # 5 ms rise, no click
        decay = math.exp(-u * 4.5)             # fades out over the second
        value += 0.42 * attack * decay * (math.sin(2 * math.pi * freq * u)
                                           + 0.25 * math.sin(4 * math.pi * freq * u))
    tail = min(1.0, (SAMPLES / RATE - t) / 0.02)  # last 20 ms down to silence
    return max(-1.0, min(1.0, value * tail))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else \
        Path(__file__).resolve().parent.parent / "src/app/sounds/msg.wav"
    data = bytes(max(0, min(255, round(128 + 127 * sample(i / RATE)))) for i in range(SAMPLES))
    pad = b"\x00" if len(data) % 2 else b""  # RIFF chunks are padded to an even length
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)  # PCM, mono, rate, bytes/s, block align, bits
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) \
        + data + pad
    out.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
    print(f"{out}: {8 + len(body)} bytes, {len(data)} bytes of sound")


if __name__ == "__main__":
    main()
