#!/usr/bin/python3
# Writes slip_oracle.txt: envelopes and their SLIP-style frames, computed with python3-crcmod (Debian's
# package) and the escaping written out here, independently of the terminal's code. Run with Debian's
# /usr/bin/python3; the output is committed and read by tests/bearers/slip_test.cpp.
# Each line: name, envelope hex, frame hex ("-" for no bytes).
import crcmod.predefined

crc = crcmod.predefined.mkCrcFun('crc-aug-ccitt')  # poly 0x1021, MSB first, preset 0x1D0F, no final XOR


def frame(env):
    c = crc(env)
    body = env + bytes([c >> 8, c & 0xFF])
    out = bytearray([0xC0])
    for b in body:
        if b == 0xC0:
            out += b'\xdb\xdc'
        elif b == 0xDB:
            out += b'\xdb\xdd'
        else:
            out.append(b)
    out.append(0xC0)
    return bytes(out)


def find(unit, test):
    # The first two-byte payload after `unit` whose CRC passes `test`.
    for n in range(65536):
        env = unit + bytes([n >> 8, n & 0xFF])
        if test(crc(env)):
            return env
    raise SystemExit('none found')


unit = bytes([1, 200, 7])
cases = [
    ('empty', b''),
    ('keepalive', unit + b'\x00'),
    ('ack', unit + b'\xb2'),
    ('device-reset', unit + bytes.fromhex('720400210404')),
    ('id-192.219.5', bytes([192, 219, 5]) + bytes.fromhex('720400210404')),
    ('payload-escapes', unit + bytes.fromhex('c0dbdcdd00c0c0dbdb')),
    ('crc-high-c0', find(unit, lambda c: c >> 8 == 0xC0)),
    ('crc-low-c0', find(unit, lambda c: c & 0xFF == 0xC0)),
    ('crc-high-db', find(unit, lambda c: c >> 8 == 0xDB)),
    ('crc-low-db', find(unit, lambda c: c & 0xFF == 0xDB)),
    ('long', unit + bytes(range(256)) * 4),
]
for name, env in cases:
    print(name, env.hex() or '-', frame(env).hex())
