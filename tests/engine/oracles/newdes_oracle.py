#!/usr/bin/env python3
"""Independent NewDES model, used only to generate the fixed vectors of test_newdes.cpp.

Written from the cipher's description (the published 1985 round structure and table, with
the key expansion K_i, K_i^K7, K_i^K8, K_i^K9 for i = 0..14), not from the engine's code.
Run it and paste its output into the test; the test never runs it.
"""

ROTOR = bytes((
    32, 137, 239, 188, 102, 125, 221, 72, 212, 68, 81, 37, 86, 237, 147, 149,
    70, 229, 17, 124, 115, 207, 33, 20, 122, 143, 25, 215, 51, 183, 138, 142,
    146, 211, 110, 173, 1, 228, 189, 14, 103, 78, 162, 36, 253, 167, 116, 255,
    158, 45, 185, 50, 98, 168, 250, 235, 54, 141, 195, 247, 240, 63, 148, 2,
    224, 169, 214, 180, 62, 22, 117, 108, 19, 172, 161, 159, 160, 47, 43, 171,
    194, 175, 178, 56, 196, 112, 23, 220, 89, 21, 164, 130, 157, 8, 85, 251,
    216, 44, 94, 179, 226, 38, 90, 119, 40, 202, 34, 206, 35, 69, 231, 246,
    29, 109, 74, 71, 176, 6, 60, 145, 65, 13, 77, 151, 12, 127, 95, 199,
    57, 101, 5, 232, 150, 210, 129, 24, 181, 10, 121, 187, 48, 193, 139, 252,
    219, 64, 88, 233, 96, 128, 80, 53, 191, 144, 218, 11, 106, 132, 155, 104,
    91, 136, 31, 42, 243, 66, 126, 135, 30, 26, 87, 186, 182, 154, 242, 123,
    82, 166, 208, 39, 152, 190, 113, 205, 114, 105, 225, 84, 73, 163, 99, 111,
    204, 61, 200, 217, 170, 15, 198, 28, 192, 254, 134, 234, 222, 7, 236, 248,
    201, 41, 177, 156, 92, 131, 67, 249, 245, 184, 203, 9, 241, 0, 27, 46,
    133, 174, 75, 18, 93, 209, 100, 120, 76, 213, 16, 83, 4, 107, 140, 52,
    58, 55, 3, 244, 97, 197, 238, 227, 118, 49, 79, 230, 223, 165, 153, 59,
))
assert sorted(ROTOR) == list(range(256)), "the table must be a permutation"


def expand(key):
    out = []
    for i in range(15):
        out += [key[i], key[i] ^ key[7], key[i] ^ key[8], key[i] ^ key[9]]
    return out


def encrypt(key, block):
    ks = iter(expand(key))
    b = list(block)
    f = lambda x: ROTOR[x]
    for _ in range(8):
        for dst, src in ((4, 0), (5, 1), (6, 2), (7, 3)):
            b[dst] ^= f(b[src] ^ next(ks))
        b[1] ^= f(b[4] ^ next(ks))
        b[2] ^= f(b[4] ^ b[5])
        b[3] ^= f(b[6] ^ next(ks))
        b[0] ^= f(b[7] ^ next(ks))
    for dst, src in ((4, 0), (5, 1), (6, 2), (7, 3)):
        b[dst] ^= f(b[src] ^ next(ks))
    assert next(ks, None) is None, "all 60 key bytes are used exactly once"
    return bytes(b)


def decrypt(key, block):
    ks = iter(reversed(expand(key)))
    b = list(block)
    f = lambda x: ROTOR[x]
    for _ in range(8):
        for dst, src in ((7, 3), (6, 2), (5, 1), (4, 0)):
            b[dst] ^= f(b[src] ^ next(ks))
        b[0] ^= f(b[7] ^ next(ks))
        b[3] ^= f(b[6] ^ next(ks))
        b[2] ^= f(b[4] ^ b[5])
        b[1] ^= f(b[4] ^ next(ks))
    for dst, src in ((7, 3), (6, 2), (5, 1), (4, 0)):
        b[dst] ^= f(b[src] ^ next(ks))
    return bytes(b)


CASES = [
    ("000000000000000000000000000000", "0000000000000000"),
    ("000102030405060708090a0b0c0d0e", "0001020304050607"),
    ("0123456789abcdeffedcba98765432", "0123456789abcdef"),
    ("ffffffffffffffffffffffffffffff", "ffffffffffffffff"),
    ("da39a3ee5e6b4b0d3255bfef95601890", "4e6577444553a5c3"),
    ("a94a8fe5ccb19ba61c4c0873d391e987982fbbd3", "fedcba9876543210"),
]

if __name__ == "__main__":
    for key_hex, plain_hex in CASES:
        key = bytes.fromhex(key_hex)
        plain = bytes.fromhex(plain_hex)
        cipher = encrypt(key, plain)
        assert decrypt(key, cipher) == plain
        print(f'{{"{key_hex}", "{plain_hex}", "{cipher.hex()}"}},')
    # Chained vector: 1000 encryptions, each of the previous output.
    key = bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1")
    block = bytes(8)
    for _ in range(1000):
        block = encrypt(key, block)
    print("chained x1000:", key.hex(), block.hex())
    print("expanded 0f1e..e1:", bytes(expand(key)).hex())
