#!/usr/bin/python3
# Writes crc_oracle.txt: the checksum tables and check values computed by python3-crcmod (Debian's package),
# an implementation independent of ours. Run with Debian's /usr/bin/python3; the output is committed and
# read by tests/link/checksums_test.cpp.
import crcmod
import crcmod.predefined

aug = crcmod.predefined.Crc('crc-aug-ccitt')  # poly 0x1021, MSB first, start 0x1D0F
x25 = crcmod.predefined.Crc('x-25')           # PPP FCS-16: reflected 0x8408, start 0xFFFF, complemented
check = b'123456789'

lines = []
lines.append('crcTable ' + ' '.join('%04x' % v for v in aug.table))
lines.append('fcsTable ' + ' '.join('%04x' % v for v in x25.table))
lines.append('aug-ccitt %04x' % crcmod.predefined.mkCrcFun('crc-aug-ccitt')(check))
lines.append('xmodem %04x' % crcmod.predefined.mkCrcFun('xmodem')(check))
fcs = crcmod.predefined.mkCrcFun('x-25')(check)
lines.append('x-25 %04x' % fcs)
# The good-frame residue: the register (start 0xFFFF, no final complement) after the data and its FCS sent
# low byte first.
raw = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=True, xorOut=0)
lines.append('fcs-residue %04x' % raw(check + bytes([fcs & 0xFF, fcs >> 8])))
print('\n'.join(lines))
