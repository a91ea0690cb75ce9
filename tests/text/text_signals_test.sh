#!/usr/bin/env bash
# `vornex text encrypt` and `decrypt` stopped by SIGINT, SIGTERM and SIGHUP at each step where a
# run waits: reading its input (the test holds stdin open), at the passphrase prompt on its
# terminal (a pseudo-terminal; the test waits for the prompt text) and writing its output (the
# test does not read stdout, so the run waits in write). Each run is traced with strace: it must
# create no file at all (no open with O_CREAT or O_TMPFILE, no creat, mkdir, link, rename or
# mknod), nothing of the text may be found in its folders, it ends as cancelled (status 3) and
# leaves the terminal's echo on.
# Exits 77 (skipped) without strace.
set -u
V=${1:?usage: text_signals_test.sh VORNEX}
command -v strace >/dev/null || { echo "SKIP: strace is missing (scripts/install-deps.sh)"; exit 77; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }

exec python3 - "$V" <<'EOF'
import os, pty, re, signal, subprocess, sys, tempfile, termios, time

vornex = os.path.abspath(sys.argv[1])
root = tempfile.mkdtemp(prefix="vx-signals.")
env = dict(os.environ, HOME=root + "/home", XDG_CONFIG_HOME=root + "/config",
           TMPDIR=root + "/tmp", XDG_RUNTIME_DIR=root + "/run")
# LeakSanitizer cannot work under ptrace.
env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
for d in ("home", "config", "tmp", "run"):
    os.makedirs(root + "/" + d, mode=0o700)
with open(root + "/pass", "w") as f:
    f.write("signal pass\n")

marker = "PLAINTEXT-MARKER-7c1e"
# Words in no pattern, so that neither the block nor the text fits in a pipe's buffer.
import random
rng = random.Random(5)
words = ["river", "bank", "noon", "meet", "bring", "\u00e9clair", "\u20ac5", "{brace}"]
words += ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
          for _ in range(3000)]
lines = [marker]
for i in range(40000):
    lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(4, 14))))
text = ("\n".join(lines) + "\n").encode()
block = subprocess.run([vornex, "text", "encrypt", "--batch", "--algorithm", "blowfish",
                        "--passphrase-file", root + "/pass"], input=text, env=env,
                       capture_output=True, check=True).stdout
creating = re.compile(r"O_CREAT|O_TMPFILE|\b(creat|mkdir|mkdirat|link|linkat|symlink|symlinkat|"
                      r"rename|renameat|renameat2|mknod|mknodat)\(")
failed = re.compile(r"= -1 E")  # a call that failed made nothing
class Failures(list):
    def append(self, what):
        print("FAIL:", what, flush=True)
        list.append(self, what)

failures = Failures()

def traced_pid(fd):
    """The traced program's process: the shell that starts it writes its own number on fd,
    then becomes the program."""
    import select
    if not select.select([fd], [], [], 30)[0]:
        return None
    text = os.read(fd, 64).decode().strip()
    os.close(fd)
    return int(text) if text else None

def in_syscall(pid, number, fd, pipe):
    """Whether pid waits in the system call number on descriptor fd, a pipe whose other end is
    pipe. Without the right to read the call (an ordinary user, the process being traced): the
    process sleeps, and the pipe is empty (a read) or full (a write)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            parts = f.read().split()
        return len(parts) > 1 and parts[0] == str(number) and int(parts[1], 16) == fd
    except PermissionError:
        pass
    except OSError:
        return False
    import array, fcntl
    held = array.array("i", [0])
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, held)
    try:
        with open("/proc/%d/stat" % pid) as f:
            sleeping = f.read().rsplit(")", 1)[1].split()[0] == "S"
    except OSError:
        return False
    return sleeping and (held[0] == 0 if number == 0 else held[0] >= 65536 - 4096)

def wait_until(check, what, limit=30):
    end = time.time() + limit
    while time.time() < end:
        if check():
            return True
        time.sleep(0.01)
    failures.append("timed out waiting for " + what)
    return False

def state(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().strip()
    except OSError as e:
        return str(e)

def run(action, sig, step):
    print("...", action, signal.Signals(sig).name, step, flush=True)
    name = "%s %s at %s" % (action, signal.Signals(sig).name, step)
    log = "%s/trace-%s-%d-%s" % (root, action, sig, step)
    args = [vornex, "text", action]
    if action == "encrypt":
        args += ["--algorithm", "blowfish"]
    if step != "prompt":
        args += ["--passphrase-file", root + "/pass"]
    master, slave = pty.openpty()
    def controlling():
        os.setsid()
        import fcntl
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    feed = text if action == "encrypt" else block
    told, tell = os.pipe()
    starter = ["/bin/sh", "-c", 'echo $$ >&%d; exec "$@" %d>&-' % (tell, tell), "sh"]
    p = subprocess.Popen(["strace", "-f", "-qq", "-o", log, "-e", "trace=%file"] + starter + args,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env, preexec_fn=controlling, pass_fds=(slave, tell), cwd=root + "/home")
    os.close(tell)
    pid = traced_pid(told)
    if pid is None:
        p.kill()
        failures.append(name + ": no process (%s)" % p.stderr.read().decode(errors="replace"))
        return
    if step == "input":
        p.stdin.write(feed[: len(feed) // 2])
        p.stdin.flush()
        wait_until(lambda: in_syscall(pid, 0, 0, p.stdin), name + ": the read of stdin")
        print("   ", state(pid), flush=True) if not in_syscall(pid, 0, 0, p.stdin) else None
    else:
        try:
            p.stdin.write(feed)
            p.stdin.close()
        except BrokenPipeError:
            failures.append(name + ": the run did not read its input")
    if step == "prompt":
        # Prompts go to stderr, the answer is read from the terminal.
        import select
        seen = b""
        prompt = b"Encryption passphrase: " if action == "encrypt" else b"Passphrase: "
        end = time.time() + 30
        while prompt not in seen and time.time() < end:
            if select.select([p.stderr], [], [], 0.1)[0]:
                chunk = os.read(p.stderr.fileno(), 1024)
                if not chunk:
                    break
                seen += chunk
        if prompt not in seen:
            failures.append(name + ": no prompt (saw %r)" % seen)
    if step == "output":
        wait_until(lambda: in_syscall(pid, 1, 1, p.stdout), name + ": the write to stdout")
        print("   ", state(pid), flush=True) if not in_syscall(pid, 1, 1, p.stdout) else None
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        failures.append(name + ": the run had already ended")
    if step == "input":
        try:
            p.stdin.close()
        except BrokenPipeError:
            pass
    try:
        status = p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        failures.append(name + ": did not end")
        return
    err = p.stderr.read().decode(errors="replace")
    p.stdout.close()
    if status != 3:
        failures.append("%s: status %s, expected 3 (%s)" % (name, status, err.strip()))
    if not termios.tcgetattr(slave)[3] & termios.ECHO:
        failures.append(name + ": the terminal was left without echo")
    os.close(master)
    os.close(slave)
    with open(log) as f:
        created = [line.strip() for line in f if creating.search(line) and not failed.search(line)]
    if created:
        failures.append(name + ": files created: " + "; ".join(created[:3]))
    # Nothing of the text anywhere in the run's folders or in shared memory.
    for folder in (root, "/dev/shm"):
        found = subprocess.run(["grep", "-rlsF", marker, folder], capture_output=True,
                               text=True).stdout.split()
        if found:
            failures.append(name + ": the text is in " + ", ".join(found))

for action in ("encrypt", "decrypt"):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for step in ("input", "prompt", "output"):
            run(action, sig, step)

subprocess.run(["rm", "-rf", root])
if not failures:
    print("text runs stopped by signals: all passed")
sys.exit(1 if failures else 0)
EOF
