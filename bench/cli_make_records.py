#!/usr/bin/env python3
"""Writes a Records.dat of N contacts (879-byte records, Windows-1252) for the start-up benchmark.

Usage: cli_make_records.py PATH [COUNT]
"""
import random
import struct
import sys

# Capacities of the nine fields in record order: Name, Anschrift, Telefon, Fax, Handy,
# Firmentelefon, Email, URL, Bemerkung.
CAPACITIES = (40, 150, 20, 20, 20, 20, 200, 200, 200)
RECORD_SIZE = sum(c + 1 for c in CAPACITIES)
assert RECORD_SIZE == 879

SURNAMES = ("Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz",
            "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann",
            "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann", "Hartmann", "Lange", "Schmitt",
            "Werner", "Krause", "Meier", "Lehmann", "Öztürk", "Ärmel", "Übel", "Groß", "Jäger")
GIVEN = ("Anna", "Jörg", "Lena", "Lukas", "Marie", "Jürgen", "Sophie", "Paul", "Emma", "Björn",
         "Chloé", "René", "Zoë", "Felix", "Hanna")
STREETS = ("Hauptstraße", "Schulstraße", "Gartenweg", "Bahnhofstraße", "Am Mühlbach", "Lindenallee")
CITIES = ("10115 Berlin", "50667 Köln", "80331 München", "20095 Hamburg", "01067 Dresden")


def field(text, capacity):
    data = text.encode("cp1252")[:capacity]
    return struct.pack("B", len(data)) + data + b"\0" * (capacity - len(data))


def record(rng, i):
    name = f"{rng.choice(SURNAMES)}, {rng.choice(GIVEN)} {i}"
    texts = (
        name,
        f"{rng.choice(STREETS)} {rng.randint(1, 200)}\r\n{rng.choice(CITIES)}",
        f"0{rng.randint(30, 9999)} {rng.randint(100000, 9999999)}",
        "",
        f"01{rng.randint(50, 79)} {rng.randint(1000000, 9999999)}",
        "",
        f"kontakt{i}@example.org",
        "https://example.org/",
        "Kunde seit 2019" if i % 7 == 0 else "",
    )
    return b"".join(field(t, c) for t, c in zip(texts, CAPACITIES))


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    rng = random.Random(4711)  # the same file on every run
    with open(path, "wb") as out:
        for i in range(count):
            out.write(record(rng, i))


if __name__ == "__main__":
    main()
