#!/usr/bin/env bash
# Times the wiping engine next to the usual tools on the same file system (not part of CI):
#   - WipeFile of a 256 MB file with 4 passes vs `shred -n 3 -z` (four passes, each flushed);
#   - a tree of 2,000 files of 1-16 KB (20 folders, fixed seed), 4 passes: the engine one file
#     at a time (WipeFileAt) and in groups of 16 (WipeFilesAt, as the walk does), `vornex delete`
#     (the whole product path) and `shred -n 3 -z -u` (also with --remove=unlink);
#   - WipeFreeSpaceVol of a small ext4 volume (a loop-mounted image, needs root) vs filling it
#     with dd (one pass, flushed), per pass.
# Every case runs RUNS times (default 5), the contenders alternating, and the median is shown;
# the load average is printed before and after, as the machine may be shared.
# BEFORE=other-build-dir adds that build (say, of an older commit) as a contender: its WipeFile
# of the 256 MB file (in a process of its own) and its `vornex delete` of the tree.
# Usage: bench/wipe_bench.sh [build-dir] [scratch-dir] [cases]
#   build-dir    holds engine/libvornex.so (default: build)
#   scratch-dir  where the files live (default: /var/tmp)
#   cases        any of "file tree free" (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scratch=${2:-/var/tmp}
cases=${3:-file tree free}
lib=$(realpath "$build/engine/libvornex.so")
[ -f "$lib" ] || { echo "no $lib: build the engine first (cmake --build $build --target vornex)"; exit 1; }
work=$(mktemp -d "$scratch/vx-wipe-bench.XXXXXX")
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

vornex=$(realpath "$build/bin/vornex" 2>/dev/null || true)
before=${BEFORE:+$(realpath "$BEFORE")}
python3 - "$lib" "$work" "$cases" "$vornex" "${RUNS:-5}" "$before" <<'PY'
import ctypes, os, random, shutil, statistics, subprocess, sys, time

lib = ctypes.CDLL(sys.argv[1])
work = sys.argv[2]
cases = sys.argv[3].split()
vornex = sys.argv[4]
runs = int(sys.argv[5])
before = sys.argv[6]
lib.InitVornexSDK()
lib.WipeFile.argtypes = [ctypes.c_char_p]
lib.WipeFreeSpaceVol.argtypes = [ctypes.c_int16, ctypes.c_char_p]
lib.GetVolumeRefNum.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int16)]
lib.GetVolumeInfo.argtypes = [ctypes.c_int16, ctypes.POINTER(ctypes.c_uint32),
                              ctypes.POINTER(ctypes.c_uint64), ctypes.c_char_p]

def timed(fn):
    start = time.monotonic()
    taken = fn()  # a contender that runs elsewhere gives its own time
    return taken if isinstance(taken, float) else time.monotonic() - start

def best(fn, prepare, runs=3):
    times = []
    for _ in range(runs):
        prepare()
        times.append(timed(fn))
    return min(times)

def medians(contenders, prepare):
    """contenders: name -> function; each run times every one of them in turn (the order
    rotating), each on a freshly prepared copy. The median per name."""
    times = {name: [] for name in contenders}
    names = list(contenders)
    for r in range(runs):
        for name in names[r % len(names):] + names[:r % len(names)]:
            prepare()
            times[name].append(timed(contenders[name]))
    return {name: statistics.median(t) for name, t in times.items()}

def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])

def tree_case():
    class Identity(ctypes.Structure):
        _fields_ = [("device", ctypes.c_uint64), ("inode", ctypes.c_uint64),
                    ("size", ctypes.c_int64), ("mtimeNs", ctypes.c_int64),
                    ("ctimeNs", ctypes.c_int64)]
    class Item(ctypes.Structure):
        _fields_ = [("folderFd", ctypes.c_int32), ("name", ctypes.c_char_p),
                    ("expected", ctypes.POINTER(Identity)), ("compare", ctypes.c_uint32),
                    ("label", ctypes.c_char_p), ("result", ctypes.c_int32),
                    ("error", ctypes.c_int32)]
    grouped = hasattr(lib, "WipeFilesAt")
    lib.WipeFileAt.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.POINTER(Identity),
                               ctypes.c_uint32, ctypes.c_char_p]
    source = os.path.join(work, "tree-source")
    rng = random.Random(20270104)
    files = 0
    for d in range(20):
        folder = os.path.join(source, f"d{d:02}")
        os.makedirs(folder)
        for f in range(100):
            with open(os.path.join(folder, f"f{f:03}"), "wb") as out:
                out.write(rng.randbytes(rng.randint(1024, 16384)))
            files += 1
    victim = os.path.join(work, "tree")
    def prepare():
        shutil.rmtree(victim, ignore_errors=True)
        shutil.copytree(source, victim)
        os.sync()

    def engine(group):
        # The walk's way: each folder open, its files listed with their identity, overwritten
        # relative to the folder, the folder removed once empty.
        def run():
            for d in sorted(os.listdir(victim), reverse=True):
                path = os.path.join(victim, d)
                fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
                listed = []
                for name in sorted(os.listdir(fd), reverse=True):
                    st = os.stat(name, dir_fd=fd, follow_symlinks=False)
                    listed.append((name.encode(), Identity(st.st_dev, st.st_ino, st.st_size,
                                                           st.st_mtime_ns, st.st_ctime_ns)))
                for i in range(0, len(listed), group):
                    part = listed[i:i + group]
                    if group == 1:
                        name, ident = part[0]
                        rc = lib.WipeFileAt(fd, name, ctypes.byref(ident), 1, name)
                        assert rc == 0, rc
                        continue
                    items = (Item * len(part))(*[Item(fd, n, ctypes.pointer(ident), 1, n, 0, 0)
                                                 for n, ident in part])
                    rc = lib.WipeFilesAt(items, len(part))
                    assert rc == 0 and all(item.result == 0 for item in items), rc
                os.close(fd)
                os.rmdir(path)
            os.rmdir(victim)
        return run
    def all_files():
        return [os.path.join(victim, d, f) for d in sorted(os.listdir(victim))
                for f in sorted(os.listdir(os.path.join(victim, d)))]
    def shred(remove):
        def run():
            subprocess.run(["shred", "-n", "3", "-z", remove] + all_files(), check=True)
            shutil.rmtree(victim)
        return run
    contenders = {"engine, one file at a time (WipeFileAt)": engine(1)}
    if grouped:
        contenders["engine, groups of 16 (WipeFilesAt)"] = engine(16)
    if vornex and os.path.exists(vornex):
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        for key, value in (("sdOverwriteHD", "4"), ("sdRemindDelete", "no")):
            subprocess.run([vornex, "prefs", "set", key, value], env=env, check=True,
                           stdout=subprocess.DEVNULL)
        def delete(program):
            return lambda: subprocess.run(
                [program, "delete", "--batch", "--yes", victim], env=env, check=True,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        contenders["vornex delete (the walk)"] = delete(vornex)
        if before:
            contenders["vornex delete, BEFORE build"] = delete(os.path.join(before, "bin/vornex"))
    contenders["shred -n 3 -z -u"] = shred("-u")
    contenders["shred -n 3 -z --remove=unlink"] = shred("--remove=unlink")
    print(f"tree of {files} files of 1-16 KB, 4 passes, medians of {runs} (load {load()}):")
    found = medians(contenders, prepare)
    for name, t in found.items():
        print(f"  {name:42}: {t:7.3f} s  ({t / files * 1e3:6.3f} ms a file)")
    print(f"  (load afterwards {load()})")
    shutil.rmtree(source)
    shutil.rmtree(victim, ignore_errors=True)

lib.SetDiskPasses(4)
if "tree" in cases:
    tree_case()
if "file" not in cases and "free" not in cases:
    sys.exit(0)

size = 256 << 20
source = os.path.join(work, "source")
if "file" in cases:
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

if "file" in cases:
    print(f"one file of 256 MB, medians of {runs} (load {load()}):")
    contenders = {"ours": ours, "shred": shred}
    if before:
        # In a process of its own: two builds of the engine do not share one.
        def ours_before():
            out = subprocess.run([sys.executable, "-c", (
                "import ctypes, sys, time\n"
                "lib = ctypes.CDLL(sys.argv[1]); lib.InitVornexSDK(); lib.SetDiskPasses(4)\n"
                "start = time.monotonic(); rc = lib.WipeFile(sys.argv[2].encode())\n"
                "print(rc, time.monotonic() - start)"),
                os.path.join(before, "engine/libvornex.so"), victim],
                check=True, capture_output=True, text=True).stdout.split()
            assert out[0] == "0", out
            return float(out[1])
        contenders["before"] = ours_before
    found = medians(contenders, prepare)
    t_ours, t_shred = found["ours"], found["shred"]
    if before:
        t_before = found["before"]
        print(f"WipeFile, BEFORE build    : {t_before:7.3f} s  ({4 * size / t_before / 1e6:7.1f} MB/s written)")
    print(f"WipeFile 256 MB, 4 passes : {t_ours:7.3f} s  ({4 * size / t_ours / 1e6:7.1f} MB/s written)")
    print(f"shred -n 3 -z             : {t_shred:7.3f} s  ({4 * size / t_shred / 1e6:7.1f} MB/s written)")
    print(f"ratio WipeFile / shred    : {t_ours / t_shred:7.3f}  (load afterwards {load()})")
    os.remove(source)
if "free" not in cases:
    sys.exit(0)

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
