#!/usr/bin/env bash
# End-to-end runs of `vornex text` in batch mode: blocks through stdin and stdout, the questions
# answered by --yes or refused, blocks quoted in replies, and nothing left in the temporary
# folder.
set -u
V=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
cd "$work"
fail=0
check() { # description, expected status, actual status
    if [ "$2" != "$3" ]; then echo "FAIL: $1 (status $3, expected $2)"; fail=1; fi
}
printf 'correct horse\n' >pass
printf 'wrong\n' >bad
printf 'Meet me at noon.\n\tBring {braces}, back\\slashes and \xc3\xa9clairs \xe2\x82\xac.\n' >msg

# No algorithm set and none given: batch mode cannot choose one.
"$V" text encrypt --batch --passphrase-file pass <msg >block 2>err
check "encrypt without algorithm" 3 $?
[ ! -s block ] || { echo "FAIL: a block without algorithm"; fail=1; }

for alg in blowfish des newdes safer-sk128 cast128 rc4; do
    "$V" text encrypt --batch --algorithm $alg --passphrase-file pass <msg >block 2>/dev/null
    check "encrypt $alg" 0 $?
    "$V" text decrypt --batch --passphrase-fd 3 3<pass <block >out 2>/dev/null
    check "decrypt $alg" 0 $?
    cmp -s msg out || { echo "FAIL: $alg round trip differs"; fail=1; }
done
head -1 block | grep -q '^-----BEGIN VORNEX TEXT 3.1 MESSAGE-----' || { echo "FAIL: begin line"; fail=1; }

# --rtf: RTF in, and the RTF itself out.
printf '{\\rtf1\\ansi Hello \\b bold\\b0 .\\par}' >doc.rtf
"$V" text encrypt --batch --rtf --algorithm des --no-cbc --passphrase-file pass <doc.rtf >block 2>/dev/null
check "encrypt --rtf" 0 $?
"$V" text decrypt --batch --rtf --passphrase-file pass <block >out 2>/dev/null
check "decrypt --rtf" 0 $?
cmp -s doc.rtf out || { echo "FAIL: RTF round trip differs"; fail=1; }

# Line feeds only, quoted in a mail.
{ echo "Dear Bob,"; tr -d '\r' <block; echo; echo "-- Alice"; } >mail
"$V" text decrypt --batch --passphrase-file pass <mail >out 2>/dev/null
check "decrypt a quoted LF block" 0 $?
[ "$(cat out)" = "Hello bold." ] || { echo "FAIL: quoted block gave '$(cat out)'"; fail=1; }

# Quoted in a reply, once or twice: the quote marks are not part of the block.
for prefix in '> ' '>> ' '> > '; do
    { echo "On Monday, Alice wrote:"; sed "s/^/$prefix/" block; echo; } >reply
    "$V" text decrypt --batch --passphrase-file pass <reply >out 2>err
    check "decrypt a block quoted with '$prefix'" 0 $?
    [ "$(cat out)" = "Hello bold." ] || { echo "FAIL: quoted '$prefix' gave '$(cat out)' $(cat err)"; fail=1; }
done

"$V" text decrypt --batch --passphrase-file bad <block >out 2>err
check "wrong passphrase" 1 $?
grep -q "Incorrect passphrase." err || { echo "FAIL: no passphrase message"; fail=1; }

# A space in the body: the checksum question needs --yes in batch mode.
awk 'NR==2 { $0 = substr($0, 1, 5) " " substr($0, 6) } { print }' block >spaced
"$V" text decrypt --batch --passphrase-file pass <spaced >out 2>err
check "checksum question refused" 3 $?
grep -q "invalid checksum" err || { echo "FAIL: no checksum message"; fail=1; }
"$V" text decrypt --batch --yes --passphrase-file pass <spaced >out 2>/dev/null
status=$?
[ "$status" != 3 ] || { echo "FAIL: --yes did not answer the checksum question"; fail=1; }

# No tags: --yes tries the whole text, skipping its first line.
{ echo "Subject: tags lost"; sed '1d;$d' block; } >bare
"$V" text decrypt --batch --passphrase-file pass <bare >out 2>/dev/null
check "missing tags refused" 3 $?
"$V" text decrypt --batch --yes --passphrase-file pass <bare >out 2>/dev/null
check "missing tags with --yes" 0 $?
[ "$(cat out)" = "Hello bold." ] || { echo "FAIL: whole-text fallback gave '$(cat out)'"; fail=1; }

# Mail programs add spaces or tabs at line ends: still the same block.
sed 's/\r$/ \t \r/' block >padded
"$V" text decrypt --batch --passphrase-file pass <padded >out 2>err
check "trailing white space" 0 $?
[ "$(cat out)" = "Hello bold." ] || { echo "FAIL: padded block gave '$(cat out)'"; cat err; fail=1; }

# Bytes are never changed: text with DOS line ends comes back exactly; bytes that are not UTF-8
# are refused, not turned into replacement characters.
printf 'line one\r\nline two\r\n' >dos
"$V" text encrypt --batch --algorithm blowfish --passphrase-file pass <dos >block 2>/dev/null
"$V" text decrypt --batch --passphrase-file pass <block >out 2>/dev/null
cmp -s dos out || { echo "FAIL: DOS line ends changed"; fail=1; }
printf 'caf\351 \000\377' >binary
"$V" text encrypt --batch --algorithm blowfish --passphrase-file pass <binary >block2 2>err
check "binary input" 1 $?
grep -q "not UTF-8 text" err || { echo "FAIL: binary input message"; fail=1; }

# A second block is reported, not passed over.
{ cat block; echo; echo "> earlier:"; cat block; } >two
"$V" text decrypt --batch --passphrase-file pass <two >out 2>err
check "two blocks" 4 $?
grep -q "1 more block" err || { echo "FAIL: second block not reported"; fail=1; }

"$V" text encrypt --batch --frobnicate <msg >/dev/null 2>&1
check "unknown option" 2 $?

leftover=$(ls -A "$TMPDIR")
[ -z "$leftover" ] || { echo "FAIL: temporary files left: $leftover"; fail=1; }
exit $fail
