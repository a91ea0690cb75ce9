#!/usr/bin/env bash
# The vornex binary tried as a careful user and a security tester would: awkward trees, hostile
# names, endless sources, signals. Nothing outside what was named is destroyed, nothing hangs,
# nothing incomplete stands under a final name.
set -u
V=$1
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
cd "$work"
fail=0
check() { # description, expected status, actual status
    if [ "$2" != "$3" ]; then echo "FAIL: $1 (status $3, expected $2)"; fail=1; fi
}
printf 'correct horse\n' >pass
common=(--batch --algorithm blowfish --passphrase-file pass)

# A link to a folder is removed as a link; the folder it points to keeps everything.
mkdir -p p/sub && echo 1 >p/a && echo 2 >p/sub/b && ln -s p L
"$V" delete --batch --yes L 2>/dev/null </dev/null
check "delete a link to a folder" 0 $?
[ ! -L L ] && [ "$(cat p/a)" = 1 ] && [ "$(cat p/sub/b)" = 2 ] ||
    { echo "FAIL: delete followed the link"; fail=1; }

# ... and encrypting it with --delete leaves it out (status 4) and deletes nothing.
ln -s p L
echo f >f
"$V" encrypt "${common[@]}" --yes --delete --output lf.vxa L f >/dev/null 2>err </dev/null
check "encrypt --delete of a link to a folder" 4 $?
grep -q 'left out ".*/L": a link to a folder' err || { echo "FAIL: left-out item not named"; cat err; fail=1; }
[ -L L ] && [ -f f ] && [ "$(cat p/sub/b)" = 2 ] || { echo "FAIL: encrypt --delete deleted"; fail=1; }

# The archive cannot be one of the items.
echo alpha >a.txt && echo beta >b.txt
"$V" encrypt "${common[@]}" --overwrite --output a.txt a.txt b.txt >/dev/null 2>err </dev/null
check "archive among the items" 1 $?
[ "$(cat a.txt)" = alpha ] || { echo "FAIL: an item was destroyed by its own archive"; fail=1; }

# Secure deletion in batch mode needs --yes, whatever the reminder setting.
"$V" prefs set sdRemindDelete no
"$V" delete --batch b.txt 2>/dev/null </dev/null
check "delete --batch without --yes" 3 $?
[ -f b.txt ] || { echo "FAIL: deleted without --yes"; fail=1; }

# Passphrase sources: endless or odd ones are refused at once, never read forever.
timeout 10 "$V" encrypt --batch --algorithm blowfish --passphrase-file /dev/zero a.txt \
    >/dev/null 2>err </dev/null
check "--passphrase-file /dev/zero" 1 $?
grep -q "neither a regular file nor a pipe" err || { echo "FAIL: /dev/zero message"; cat err; fail=1; }
head -c 300 /dev/urandom | base64 -w0 >long
timeout 10 "$V" encrypt --batch --algorithm blowfish --passphrase-file long a.txt \
    >/dev/null 2>err </dev/null
check "a passphrase longer than 255 bytes" 1 $?
grep -q "longer than 255 bytes" err || { echo "FAIL: long passphrase message"; cat err; fail=1; }
"$V" encrypt --batch --passphrase-file pass --passphrase-fd 0 a.txt 2>/dev/null </dev/null
check "both passphrase sources" 2 $?

# Names are bytes: a Latin-1 name is archived under its exact bytes and comes back identical.
mkdir latin && printf 'odd' >"latin/caf$(printf '\351')"
"$V" encrypt "${common[@]}" latin >/dev/null 2>err </dev/null
check "encrypt a name that is not UTF-8" 0 $?
"$V" decrypt --batch --passphrase-file pass --into back latin.vxa 2>/dev/null </dev/null
check "decrypt it" 0 $?
[ "$(cat "back/latin/caf$(printf '\351')" 2>/dev/null)" = odd ] ||
    { echo "FAIL: the Latin-1 name did not come back"; ls back/latin; fail=1; }

# A name holding escape sequences reaches the terminal escaped, never raw; --json stays exact.
mkdir esc && evil=$(printf 'x\033]2;pwned\a\033[2Jy') && echo e >"esc/$evil"
"$V" encrypt "${common[@]}" esc >/dev/null 2>err </dev/null
check "encrypt an escape-sequence name" 0 $?
"$V" list --batch --passphrase-file pass esc.vxa >names 2>&1
check "list it" 0 $?
! grep -q "$(printf '\033')" names || { echo "FAIL: list wrote a raw escape sequence"; fail=1; }
grep -qF 'esc/x\x1B]2;pwned\x07\x1B[2Jy' names || { echo "FAIL: escaped name"; cat -v names; fail=1; }
"$V" list --json --batch --passphrase-file pass esc.vxa 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); assert "esc/x\x1b]2;pwned\x07\x1b[2Jy" in {m["name"] for m in d}' ||
    { echo "FAIL: list --json is not exact"; fail=1; }

# Dates before 1970 and after 2106 are listed as they are.
mkdir dates && echo old >dates/old && echo new >dates/new
touch -d '1960-02-03 04:05:06 UTC' dates/old && touch -d '2200-07-08 09:10:11 UTC' dates/new
"$V" encrypt "${common[@]}" dates >/dev/null 2>&1 </dev/null
"$V" list --json --batch --passphrase-file pass dates.vxa 2>/dev/null |
    python3 -c 'import json,sys; d={m["name"]: m["modified"] for m in json.load(sys.stdin)}; assert d["dates/old"] == "1960-02-03T04:05:06Z" and d["dates/new"] == "2200-07-08T09:10:11Z", d' ||
    { echo "FAIL: dates outside 1970-2106"; fail=1; }
"$V" decrypt --batch --passphrase-file pass --into dates-back dates.vxa 2>/dev/null </dev/null
[ "$(stat -c %Y dates-back/dates/old)" = "$(stat -c %Y dates/old)" ] ||
    { echo "FAIL: a date before 1970 did not come back"; fail=1; }

# A wrong passphrase creates nothing, not even the folder asked for.
printf 'wrong\n' >wrong
"$V" decrypt --batch --passphrase-file wrong --into never-made latin.vxa 2>/dev/null </dev/null
check "decrypt with a wrong passphrase" 1 $?
[ ! -e never-made ] || { echo "FAIL: --into folder made for a wrong passphrase"; fail=1; }

# SIGTERM and SIGHUP cancel like Ctrl-C: nothing under the archive's name, an older archive
# untouched, no temporary file left; SIGKILL leaves at most a hidden temporary file.
mkdir big && head -c 60000000 /dev/urandom >big/blob
echo "older archive" >big.vxa
for sig in TERM HUP KILL; do
    "$V" encrypt "${common[@]}" --overwrite --no-compress big >/dev/null 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 100); do ls -a | grep -q '^\.big\.vxa\..*\.vxtmp$' && break; sleep 0.05; done
    sleep 0.2
    kill -$sig $pid
    wait $pid 2>/dev/null
    status=$?
    [ "$(cat big.vxa)" = "older archive" ] || { echo "FAIL: SIG$sig harmed the older archive"; fail=1; }
    if [ $sig = KILL ]; then
        rm -f .big.vxa.*.vxtmp
    else
        check "SIG$sig during encryption" 3 $status
        ! ls -a | grep -q 'vxtmp' || { echo "FAIL: SIG$sig left a temporary file"; fail=1; }
    fi
done

# A member that matches nothing is a failure, not a cancel.
"$V" decrypt --batch --passphrase-file pass --into none --member nothing latin.vxa 2>/dev/null \
    </dev/null
check "--member matching nothing" 1 $?

# A path is what the kernel reaches: ".." after a link goes back from where the link leads.
mkdir -p t/real/sub && echo A >t/real/victim && echo B >t/victim && ln -s real/sub t/link
"$V" delete --batch --yes t/link/../victim 2>/dev/null </dev/null
check "delete t/link/../victim" 0 $?
[ ! -e t/real/victim ] && [ "$(cat t/victim)" = B ] ||
    { echo "FAIL: delete took another file than t/link/../victim names"; fail=1; }

# "." and ".." are refused, as rm refuses them; nothing is touched. ("/" is refused by the same
# test of the name, checked without a deletion that could go wrong: see the walker's tests.)
mkdir -p dots/in && echo keep >dots/in/f
for name in . .. ./ in/..; do
    (cd dots/in && "$V" delete --batch --yes "$name" 2>../../err </dev/null)
    check "delete \"$name\"" 1 $?
    grep -q 'refusing to delete' err || { echo "FAIL: \"$name\" not refused by name"; cat err; fail=1; }
done
[ "$(cat dots/in/f)" = keep ] || { echo "FAIL: a refused name deleted something"; fail=1; }

# Naming the home folder needs its own answer: --yes alone does not give it.
"$V" delete --help | grep -q -- '--allow-home-or-volume' ||
    { echo "FAIL: --help does not tell the flag that answers it"; fail=1; }
mkdir -p home/docs && echo h >home/docs/h
HOME=$work/home "$V" delete --batch --yes home 2>err </dev/null
check "delete the home folder with --yes" 3 $?
[ -f home/docs/h ] || { echo "FAIL: the home folder went on --yes alone"; fail=1; }
HOME=$work/home "$V" encrypt "${common[@]}" --yes --delete --output home.vxa home >/dev/null \
    2>err </dev/null
check "encrypt --delete of the home folder with --yes" 4 $?
[ -f home/docs/h ] && [ -f home.vxa ] || { echo "FAIL: encrypt --delete took the home folder"; fail=1; }
HOME=$work/home "$V" delete --batch --yes --allow-home-or-volume home 2>err </dev/null
check "delete the home folder with --allow-home-or-volume" 0 $?
[ ! -e home ] || { echo "FAIL: the home folder stayed"; fail=1; }

# Decrypting one member with --delete keeps the archive and says the run was not complete.
mkdir -p two && echo 1 >two/one && echo 2 >two/other
"$V" encrypt "${common[@]}" --output two.vxa two >/dev/null 2>err </dev/null
check "encrypt two members" 0 $?
"$V" decrypt --batch --passphrase-file pass --yes --delete --into out2 --member two/one two.vxa \
    >/dev/null 2>err </dev/null
check "decrypt --member --delete" 4 $?
[ -f two.vxa ] || { echo "FAIL: the archive went though members stayed in it"; fail=1; }

# Volumes mounted inside a named folder are not entered (root only: in a mount namespace of
# its own, so nothing outside this script sees the mounts).
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    mkdir -p mnt/tmp mnt/bind bindsrc && echo k >bindsrc/k
    unshare -m --propagation private sh -c '
        mount -t tmpfs tmpfs mnt/tmp && echo t >mnt/tmp/t &&
        mount --bind bindsrc mnt/bind &&
        "$0" delete --batch --yes mnt 2>err </dev/null; echo $? >status
        [ -f mnt/tmp/t ] && echo tmpfs-kept >>kept
        [ -f mnt/bind/k ] && echo bind-kept >>kept
        # A mount point named directly needs its own answer; given, its contents go and the
        # folder it is mounted on stays, named.
        "$0" delete --batch --yes mnt/tmp 2>/dev/null </dev/null; echo $? >>named
        [ -f mnt/tmp/t ] && echo named-kept >>kept
        "$0" delete --batch --yes --allow-home-or-volume mnt/tmp 2>/dev/null </dev/null
        echo $? >>named
        [ -e mnt/tmp/t ] || echo named-emptied >>kept' "$V"
    [ "$(cat named)" = "$(printf '3\n4')" ] ||
        { echo "FAIL: a mount point named directly (statuses $(cat named | tr '\n' ' '))"; fail=1; }
    grep -q named-kept kept && grep -q named-emptied kept ||
        { echo "FAIL: a mount point named directly: $(cat kept | tr '\n' ' ')"; fail=1; }
    check "delete a folder holding mounts" 4 "$(cat status)"
    grep -q tmpfs-kept kept && grep -q bind-kept kept ||
        { echo "FAIL: a volume mounted inside the folder lost its files"; fail=1; }
    grep -q 'another volume is mounted here' err || { echo "FAIL: mount not named"; cat err; fail=1; }
    [ -f bindsrc/k ] || { echo "FAIL: the bind mount's source lost its file"; fail=1; }
else
    echo "SKIP: mounts inside a deleted folder (needs root and unshare)"
fi

exit $fail
