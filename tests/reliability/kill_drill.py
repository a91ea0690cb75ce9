#!/usr/bin/env python3
"""A kill at every step: runs vornex operations on real folders, kills them with SIGKILL at a
random moment, and checks after each kill what must hold whatever the moment:

- no incomplete file under a final name (an archive lists and decrypts whole, or is the file
  that stood there before; an extracted file is whole or the file it replaces);
- the file being replaced is intact;
- originals of an encryption with --delete are intact unless the archive is complete;
- a secure deletion touches nothing but the file it is wiping at that moment;
- the settings file parses;
- a free-space fill file is found and removed by the next start;
- nothing is left in the temporary folder.

Usage: kill_drill.py VORNEX [--sentry VORNEX_SENTRY] [--kills N] [--seed S] [--only OP]. Prints the kills per operation
and every violation; exits 1 when there was one."""
import argparse
import filecmp
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PASS = b"kill drill passphrase\n"


def run(argv, env, **kw):
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, **kw).returncode


class Drill:
    def __init__(self, vornex, work, seed):
        self.vornex = vornex
        self.work = work
        self.rng = random.Random(seed)
        self.kills = {}
        self.measured = 0.0
        self.violations = []
        self.leftovers = 0
        self.tmp = os.path.join(work, "tmp")
        os.makedirs(self.tmp)
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), TMPDIR=self.tmp)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.passfile = os.path.join(work, "pass")
        with open(self.passfile, "wb") as f:
            f.write(PASS)
        self.corpus = os.path.join(work, "corpus")
        self.make_corpus(self.corpus)
        # Fast wipes: the drill is about kills, not passes.
        run([vornex, "prefs", "set", "sdOverwriteHD", "1"], self.env)
        run([vornex, "prefs", "set", "sdRemindDelete", "no"], self.env)

    def make_corpus(self, root):
        os.makedirs(os.path.join(root, "sub"))
        for name, size in [("big.bin", 6_000_000), ("mid.bin", 1_500_000), ("sub/a.txt", 20_000),
                           ("sub/b.txt", 3), ("empty", 0)]:
            with open(os.path.join(root, name), "wb") as f:
                f.write(os.urandom(size))

    def violation(self, op, text):
        self.violations.append(f"{op}: {text}")

    def kill_at_random(self, op, argv, longest):
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if longest is None:  # a whole run, to measure
            start = time.monotonic()
            proc.wait()
            self.measured = time.monotonic() - start
            return
        time.sleep(self.rng.uniform(0, longest))
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            self.kills[op] = self.kills.get(op, 0) + 1
        proc.wait()

    def check_tmp(self, op):
        left = os.listdir(self.tmp)
        if left:
            self.violation(op, f"left in the temporary folder: {left}")
            for name in left:
                path = os.path.join(self.tmp, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)

    def sweep_partials(self, folder):
        """Hidden temporary files of a killed writer: counted, then removed for the next round."""
        for root, _, files in os.walk(folder):
            for name in files:
                if name.startswith(".") and name.endswith(".vxtmp"):
                    self.leftovers += 1
                    os.unlink(os.path.join(root, name))

    def same_tree(self, a, b):
        cmp = filecmp.dircmp(a, b)
        if cmp.left_only or cmp.right_only or cmp.diff_files or cmp.funny_files:
            return False
        for sub in cmp.common_dirs:
            if not self.same_tree(os.path.join(a, sub), os.path.join(b, sub)):
                return False
        return all(filecmp.cmp(os.path.join(a, f), os.path.join(b, f), shallow=False)
                   for f in cmp.common_files)

    def archive_is_whole(self, archive, expected_root):
        """The archive decrypts without error into exactly the expected tree."""
        out = tempfile.mkdtemp(dir=self.work)
        try:
            status = run([self.vornex, "decrypt", "--batch", "--passphrase-file", self.passfile,
                          "--into", out, archive], self.env)
            name = os.path.basename(expected_root)
            return status == 0 and self.same_tree(expected_root, os.path.join(out, name))
        finally:
            shutil.rmtree(out)

    # ---- the operations ----------------------------------------------------------------------

    def encrypt(self, longest):
        op = "encrypt --delete"
        stage = tempfile.mkdtemp(dir=self.work)
        items = os.path.join(stage, "corpus")
        shutil.copytree(self.corpus, items)
        archive = os.path.join(stage, "corpus.vxa")
        with open(archive, "wb") as f:
            f.write(b"the archive of an earlier run")
        self.kill_at_random(op, [self.vornex, "encrypt", "--batch", "--yes", "--algorithm",
                                 "blowfish", "--passphrase-file", self.passfile, "--overwrite",
                                 "--delete", items], longest)
        with open(archive, "rb") as f:
            old = f.read() == b"the archive of an earlier run"
        whole = not old and self.archive_is_whole(archive, self.corpus)
        if not old and not whole:
            self.violation(op, "the archive is neither the earlier one nor whole")
        gone = []
        for root, _, files in os.walk(self.corpus):
            for name in files:
                rel = os.path.relpath(os.path.join(root, name), self.corpus)
                mine = os.path.join(items, rel)
                if not os.path.exists(mine):
                    gone.append(rel)
                elif not whole and not filecmp.cmp(mine, os.path.join(root, name), shallow=False):
                    self.violation(op, f"an original changed before the archive was whole: {rel}")
        if gone and not whole:
            self.violation(op, f"originals deleted without a whole archive: {gone}")
        self.sweep_partials(stage)
        self.check_tmp(op)
        shutil.rmtree(stage)

    def decrypt(self, longest, archive):
        op = "decrypt --overwrite"
        stage = tempfile.mkdtemp(dir=self.work)
        dest = os.path.join(stage, "corpus")
        shutil.copytree(self.corpus, dest)
        for root, _, files in os.walk(dest):  # the files it will replace
            for name in files:
                with open(os.path.join(root, name), "wb") as f:
                    f.write(b"earlier " + name.encode())
        self.kill_at_random(op, [self.vornex, "decrypt", "--batch", "--passphrase-file",
                                 self.passfile, "--overwrite", "--into", stage, archive], longest)
        for root, _, files in os.walk(self.corpus):
            for name in files:
                rel = os.path.relpath(os.path.join(root, name), self.corpus)
                path = os.path.join(dest, rel)
                with open(path, "rb") as f:
                    data = f.read()
                if data != b"earlier " + name.encode() and not filecmp.cmp(
                        path, os.path.join(root, name), shallow=False):
                    self.violation(op, f"{rel} is neither the earlier file nor whole")
        self.sweep_partials(stage)
        self.check_tmp(op)
        shutil.rmtree(stage)

    def doomed_copy(self):
        """A copy of the corpus to delete, holding a link to a file outside it."""
        stage = tempfile.mkdtemp(dir=self.work)
        items = os.path.join(stage, "corpus")
        shutil.copytree(self.corpus, items)
        outside = os.path.join(stage, "outside")
        with open(outside, "wb") as f:
            f.write(b"not named")
        os.symlink(outside, os.path.join(items, "link-out"))
        return stage, items, outside

    def check_deletion(self, op, items, outside):
        """A killed secure deletion changed nothing but the files it was wiping: small files of
        one folder are overwritten together, at most a group of them (VX_WIPE_GROUP_MAX)."""
        changed = []
        for root, _, files in os.walk(self.corpus):
            for name in files:
                rel = os.path.relpath(os.path.join(root, name), self.corpus)
                mine = os.path.join(items, rel)
                if os.path.exists(mine) and not filecmp.cmp(mine, os.path.join(root, name),
                                                            shallow=False):
                    changed.append(rel)
        if len(changed) > 16 or len({os.path.dirname(rel) for rel in changed}) > 1:
            self.violation(op, f"more than the files being wiped changed: {changed}")
        with open(outside, "rb") as f:
            if f.read() != b"not named":
                self.violation(op, "a file reached through a link was changed")

    def delete(self, longest):
        op = "delete"
        stage, items, outside = self.doomed_copy()
        self.kill_at_random(op, [self.vornex, "delete", "--batch", "--yes", items], longest)
        self.check_deletion(op, items, outside)
        self.check_tmp(op)
        shutil.rmtree(stage)

    def prefs(self, longest):
        op = "prefs set"
        value = str(self.rng.randint(1, 35))
        self.kill_at_random(op, [self.vornex, "prefs", "set", "sdOverwriteMem", value], longest)
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "vornex", "com.vornexsoft.json")
        try:
            with open(path, "rb") as f:
                json.loads(f.read() or b"{}")
        except (OSError, ValueError) as e:
            self.violation(op, f"the settings do not parse: {e}")
        if run([self.vornex, "prefs", "get", "sdOverwriteHD"], self.env) != 0:
            self.violation(op, "the settings cannot be read back")
        self.check_tmp(op)

    def free_space(self, longest, volume):
        op = "wipe free-space"
        self.kill_at_random(op, [self.vornex, "wipe", "free-space", "--batch", volume], longest)
        # The next start finds the fill file of the killed one and removes it (--yes answers).
        run([self.vornex, "wipe", "free-space", "--batch", "--yes", volume], self.env)
        left = [n for n in os.listdir(volume) if n.startswith("_temp") and n.endswith(".vorx")]
        if left:
            self.violation(op, f"fill files left after the next start: {left}")
        record = os.path.join(self.env["XDG_CONFIG_HOME"], "vornex", "com.vornexsoft.temp.json")
        if os.path.exists(record):
            with open(record, "rb") as f:
                if b".vorx" in f.read():
                    self.violation(op, "the recovery record outlived its file")
        self.check_tmp(op)

    def agent_logout(self, longest, sentry):
        """The agent's log-out run without a display: a log-out check that securely deletes a
        folder; killed, it has touched nothing but the listed items."""
        op = "agent logouthook"
        stage, items, outside = self.doomed_copy()
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "vornex", "com.vornexsoft.json")
        with open(config) as f:
            settings = json.load(f)
        settings["ksChecks"] = [{
            "Description": "Kill drill", "checkTime": 0, "autoLogoff": 0,
            "wipeOptions": {"wipeKind": 2, "wipeAllMem": 0, "clearHistory": 0,
                            "clearDetails": 0, "stdFiles": [], "thorFiles": [],
                            "filesOrDirs": [items]}}]
        settings["acFiles"] = []
        with open(config, "w") as f:
            json.dump(settings, f)
        env = self.env
        self.env = dict(env, HOME=os.path.join(stage, "home"),
                        XDG_STATE_HOME=os.path.join(stage, "state"),
                        XDG_RUNTIME_DIR=os.path.join(stage, "run"))
        for k in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        for k in ("HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[k], mode=0o700)
        try:
            self.kill_at_random(op, [sentry, "logouthook"], longest)
        finally:
            self.env = env
        if longest is None and os.path.exists(items):
            self.violation(op, "a whole run left the listed items: the check did not run")
        self.check_deletion(op, items, outside)
        for domain in ("com.vornexsoft.json", "com.vornexsoft.sentry.json"):
            path = os.path.join(self.env["XDG_CONFIG_HOME"], "vornex", domain)
            if os.path.exists(path):
                try:
                    with open(path, "rb") as f:
                        json.loads(f.read() or b"{}")
                except ValueError as e:
                    self.violation(op, f"{domain} does not parse: {e}")
        self.check_tmp(op)
        shutil.rmtree(stage)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vornex")
    ap.add_argument("--kills", type=int, default=5, help="kill rounds per operation")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--only")
    ap.add_argument("--sentry", help="vornex-sentry, to drill the agent's log-out run too")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="vx-kill-")
    volume = os.path.join(work, "volume")
    os.makedirs(volume)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=24m", "tmpfs", volume],
                             stderr=subprocess.DEVNULL).returncode == 0
    try:
        d = Drill(args.vornex, work, args.seed)
        # The whole run of each operation, once, sets the window the kills fall in.
        ops = {
            "encrypt": lambda t: d.encrypt(t),
            "decrypt": None,
            "delete": lambda t: d.delete(t),
            "prefs": lambda t: d.prefs(t),
            "free-space": (lambda t: d.free_space(t, volume)) if mounted else None,
            "agent": (lambda t: d.agent_logout(t, args.sentry)) if args.sentry else None,
        }
        archive_dir = tempfile.mkdtemp(dir=work)
        archive = os.path.join(archive_dir, "corpus.vxa")
        run([args.vornex, "encrypt", "--batch", "--algorithm", "blowfish", "--passphrase-file",
             d.passfile, "--output", archive, d.corpus], d.env)
        ops["decrypt"] = lambda t: d.decrypt(t, archive)
        for name, fn in ops.items():
            if fn is None or (args.only and name != args.only):
                continue
            fn(None)
            longest = max(0.02, d.measured)
            for _ in range(args.kills):
                fn(longest)
        print(f"seed {args.seed}; kills per operation: " +
              ", ".join(f"{op} {n}" for op, n in sorted(d.kills.items())) +
              f"; hidden temporary files of killed writers swept: {d.leftovers}")
        if not mounted:
            print("note: no tmpfs could be mounted here (needs root): wipe free-space not drilled")
        for v in d.violations:
            print("VIOLATION:", v)
        print(f"violations: {len(d.violations)}")
        return 1 if d.violations else 0
    finally:
        if mounted:
            subprocess.run(["umount", volume])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
