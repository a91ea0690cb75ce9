#!/usr/bin/env python3
"""Makes a mixed corpus of about N MB: half text files, half binary (random) files."""
import os
import random
import sys

root, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(1234)
words = ("archive vornex secure passphrase block cipher stream folder index data "
         "the of and to in is that for it with as was on be by").split()
half = mb * 1024 * 1024 // 2
for kind in ("text", "bin"):
    os.makedirs(os.path.join(root, kind), exist_ok=True)
    left, n = half, 0
    while left > 0:
        size = min(left, rng.choice([4096, 65536, 300000, 2500000]))
        path = os.path.join(root, kind, "%04d.%s" % (n, "txt" if kind == "text" else "bin"))
        with open(path, "wb") as f:
            if kind == "text":
                line = []
                out = bytearray()
                while len(out) < size:
                    out += (" ".join(rng.choice(words) for _ in range(12)) + "\n").encode()
                f.write(bytes(out[:size]))
            else:
                f.write(os.urandom(size))
        left -= size
        n += 1
