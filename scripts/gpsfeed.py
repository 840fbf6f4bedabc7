#!/usr/bin/env python3
"""A simulated GPS receiver for a terminal that takes its NMEA sentences by UDP: a short drive.

    gpsfeed.py PORT [--seconds N] [--loop PARK]

Once a second it sends one datagram holding an RMC and a GGA sentence (with their checksums) to 127.0.0.1:PORT:
a drive of about a minute and a half at 40 km/h through a few streets, then the vehicle stays parked at the end of the
route (speed 0) until the feed is stopped, or until N seconds have passed. With --loop the vehicle parks PARK seconds
at the end, drives the route back, parks again and so on for ever (starts, stops and turns all through a long run).
Only the standard library is used.
"""
import math
import signal
import socket
import sys
import time

# The route: (latitude, longitude) in degrees, south and west negative.
ROUTE = [
    (51.50853, -0.12052),
    (51.50990, -0.11810),
    (51.51190, -0.11610),
    (51.51280, -0.11330),
    (51.51460, -0.11210),
]
SPEED_KMH = 40.0
EARTH_RADIUS_M = 6371000.0


def sentence(body):
    checksum = 0
    for byte in body.encode("ascii"):
        checksum ^= byte
    return "$%s*%02X\r\n" % (body, checksum)


def nmea_angle(value, degree_digits, positive, negative):
    hemisphere = positive if value >= 0 else negative
    value = abs(value)
    degrees = int(value)
    minutes = (value - degrees) * 60.0
    return "%0*d%07.4f" % (degree_digits, degrees, minutes), hemisphere


def leg(a, b):
    """Length in metres and initial bearing in degrees of the leg from a to b."""
    lat1, lon1, lat2, lon2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    dlat, dlon = lat2 - lat1, lon2 - lon1
    h = math.sin(dlat / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin(dlon / 2) ** 2
    length = 2 * EARTH_RADIUS_M * math.asin(math.sqrt(h))
    y = math.sin(dlon) * math.cos(lat2)
    x = math.cos(lat1) * math.sin(lat2) - math.sin(lat1) * math.cos(lat2) * math.cos(dlon)
    return length, (math.degrees(math.atan2(y, x)) + 360.0) % 360.0


def drive(route):
    """(latitude, longitude, speed in knots, course) once a second along route; returns the last course."""
    step = SPEED_KMH / 3.6
    course = 0.0
    for a, b in zip(route, route[1:]):
        length, course = leg(a, b)
        travelled = 0.0
        while travelled < length:
            f = travelled / length
            yield a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, SPEED_KMH / 1.852, course
            travelled += step
    return course


def positions(park=None):
    """Once a second: the drive, then parked for ever; or, with park, there and back with park seconds at each end."""
    route = ROUTE
    while True:
        course = yield from drive(route)
        end = route[-1]
        for _ in range(park) if park is not None else iter(int, 1):
            yield end[0], end[1], 0.0, course
        route = route[::-1]


def main():
    args = sys.argv[1:]
    if not args or not args[0].isdigit():
        sys.exit("usage: gpsfeed.py PORT [--seconds N] [--loop PARK]")
    port = int(args[0])
    seconds = int(args[args.index("--seconds") + 1]) if "--seconds" in args else None
    park = int(args[args.index("--loop") + 1]) if "--loop" in args else None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    start = time.monotonic()
    for n, (lat, lon, knots, course) in enumerate(positions(park)):
        if seconds is not None and n >= seconds:
            break
        now = time.gmtime()
        hms, dmy = time.strftime("%H%M%S", now), time.strftime("%d%m%y", now)
        lat_text, ns = nmea_angle(lat, 2, "N", "S")
        lon_text, ew = nmea_angle(lon, 3, "E", "W")
        rmc = "GPRMC,%s,A,%s,%s,%s,%s,%.1f,%.1f,%s,," % (hms, lat_text, ns, lon_text, ew, knots, course, dmy)
        gga = "GPGGA,%s,%s,%s,%s,%s,1,08,0.9,35.0,M,47.0,M,," % (hms, lat_text, ns, lon_text, ew)
        try:
            sock.sendto((sentence(rmc) + sentence(gga)).encode("ascii"), ("127.0.0.1", port))
        except OSError:
            pass  # nobody listening yet: the next second tries again
        time.sleep(max(0.0, start + n + 1 - time.monotonic()))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
