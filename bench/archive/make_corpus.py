#!/usr/bin/env python3
"""Makes a mixed corpus of about N MB: half text files, half binary (random) files.

With a third argument K, K small text files of 200 B to 6 KB are added (in texts/). The
same arguments make the same files on every machine (a fixed seed)."""
import os
import random
import sys

root, mb = sys.argv[1], int(sys.argv[2])
small = int(sys.argv[3]) if len(sys.argv) > 3 else 0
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
                f.write(rng.randbytes(size))
        left -= size
        n += 1

def text_of(size):
    out = bytearray()
    while len(out) < size:
        out += (" ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + "\n").encode()
    return bytes(out[:size])


for i in range(small):
    d = os.path.join(root, "texts", "%02d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "note-%04d.txt" % i), "wb") as f:
        f.write(text_of(rng.randint(200, 6 * 1024)))
