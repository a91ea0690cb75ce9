#!/usr/bin/env bash
# Times the wiping engine next to the usual tools on the same file system (not part of CI):
#   - WipeFile of a 256 MB file with 4 passes vs `shred -n 3 -z` (four passes, each flushed);
#   - WipeFreeSpaceVol of a small ext4 volume (a loop-mounted image, needs root) vs filling it
#     with dd (one pass, flushed), per pass.
# Usage: bench/wipe_bench.sh [build-dir] [scratch-dir]
#   build-dir    holds engine/libvornex.so (default: build)
#   scratch-dir  where the 256 MB file lives (default: /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scratch=${2:-/var/tmp}
lib=$(realpath "$build/engine/libvornex.so")
[ -f "$lib" ] || { echo "no $lib: build the engine first (cmake --build $build --target vornex)"; exit 1; }
work=$(mktemp -d "$scratch/vx-wipe-bench.XXXXXX")
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$lib" "$work" <<'PY'
import ctypes, os, shutil, subprocess, sys, time

lib = ctypes.CDLL(sys.argv[1])
work = sys.argv[2]
lib.InitVornexSDK()
lib.WipeFile.argtypes = [ctypes.c_char_p]
lib.WipeFreeSpaceVol.argtypes = [ctypes.c_int16, ctypes.c_char_p]
lib.GetVolumeRefNum.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int16)]
lib.GetVolumeInfo.argtypes = [ctypes.c_int16, ctypes.POINTER(ctypes.c_uint32),
                              ctypes.POINTER(ctypes.c_uint64), ctypes.c_char_p]

def timed(fn):
    start = time.monotonic()
    fn()
    return time.monotonic() - start

def best(fn, prepare, runs=3):
    times = []
    for _ in range(runs):
        prepare()
        times.append(timed(fn))
    return min(times)

size = 256 << 20
source = os.path.join(work, "source")
with open(source, "wb") as f:
    f.write(os.urandom(size))
victim = os.path.join(work, "victim")
def prepare():
    shutil.copyfile(source, victim)
    os.sync()

def ours():
    rc = lib.WipeFile(victim.encode())
    assert rc == 0, rc
def shred():
    subprocess.run(["shred", "-n", "3", "-z", "-u", victim], check=True)

lib.SetDiskPasses(4)
t_ours = best(ours, prepare)
t_shred = best(shred, prepare)
os.remove(source)
print(f"WipeFile 256 MB, 4 passes : {t_ours:7.3f} s  ({4 * size / t_ours / 1e6:7.1f} MB/s written)")
print(f"shred -n 3 -z             : {t_shred:7.3f} s  ({4 * size / t_shred / 1e6:7.1f} MB/s written)")
print(f"ratio WipeFile / shred    : {t_ours / t_shred:7.3f}")

# A small volume: 128 MB ext4 image on a loop device.
mnt = os.path.join(work, "mnt")
image = os.path.join(work, "volume.img")
os.mkdir(mnt)
with open(image, "wb") as f:
    f.truncate(128 << 20)
try:
    subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, mnt], check=True)
except (OSError, subprocess.CalledProcessError) as e:
    print(f"free-space part skipped: cannot make and mount a loop volume ({e})")
    sys.exit(0)

ref = ctypes.c_int16()
assert lib.GetVolumeRefNum(mnt.encode(), ctypes.byref(ref)) == 0
free = ctypes.c_uint64()
lib.GetVolumeInfo(ref, None, ctypes.byref(free), None)

def fill_dd():
    path = os.path.join(mnt, "ddfill")
    subprocess.run(["dd", "if=/dev/zero", f"of={path}", "bs=10M", "conv=fdatasync"],
                   stderr=subprocess.DEVNULL)
    os.remove(path)
    os.sync()

def wipe(passes):
    def run():
        lib.SetDiskPasses(passes)
        rc = lib.WipeFreeSpaceVol(ref, b"bench")
        assert rc == 0, rc
        os.sync()
    return run

t_dd = best(fill_dd, os.sync)
t_w1 = best(wipe(1), os.sync)
t_w4 = best(wipe(4), os.sync)
print(f"free space {free.value / 1e6:.0f} MB: dd fill {t_dd:.3f} s, "
      f"WipeFreeSpaceVol 1 pass {t_w1:.3f} s, 4 passes {t_w4:.3f} s")
print(f"ratio free-space wipe / dd, per pass: 1 pass {t_w1 / t_dd:.3f}, 4 passes {t_w4 / (4 * t_dd):.3f}")
PY
