#!/usr/bin/env bash
# Every desktop program refuses an option it does not know: the usage on stderr, exit status 2,
# no window. Qt's own options (-platform) still work. Runs on Qt's offscreen platform.
set -u
BIN=${1:?usage: options_test.sh BIN_FOLDER}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# No session bus of the user's: a program must not hand over to a running one.
unset DBUS_SESSION_BUS_ADDRESS
fail=0
for program in "$@"; do
    for option in --bogus -x --encrypt-everything; do
        # Bounded: a program that ignored the option would open its window and stay.
        timeout 20 "$BIN/$program" $option >"$work/out" 2>"$work/err"
        status=$?
        [ $status = 2 ] || { echo "FAIL: $program $option: exit status $status, not 2"; fail=1; }
        grep -q "^Usage: $program" "$work/err" ||
            { echo "FAIL: $program $option: no usage on stderr"; fail=1; }
        grep -q -- "unknown option $option" "$work/err" ||
            { echo "FAIL: $program $option: the option is not named"; fail=1; }
        [ ! -s "$work/out" ] || { echo "FAIL: $program $option: wrote to stdout"; fail=1; }
    done
    timeout 20 "$BIN/$program" -platform offscreen --version >"$work/out" 2>"$work/err" ||
        { echo "FAIL: $program: Qt's -platform refused"; fail=1; }
done
# Secure Delete refuses ".", ".." and "/" as named, before any window or question.
if [ -x "$BIN/vornex-secure-delete" ]; then
    mkdir -p "$work/here/sub" && echo keep >"$work/here/sub/file"
    for named in . .. sub/.. / ./; do
        (cd "$work/here/sub" && timeout 20 "$BIN/vornex-secure-delete" "$named" >"$work/out" 2>"$work/err")
        status=$?
        [ $status = 2 ] || { echo "FAIL: vornex-secure-delete $named: exit status $status, not 2"; fail=1; }
        grep -q "refusing to delete" "$work/err" ||
            { echo "FAIL: vornex-secure-delete $named: no refusal on stderr"; cat "$work/err"; fail=1; }
    done
    [ "$(cat "$work/here/sub/file" 2>/dev/null)" = keep ] ||
        { echo "FAIL: a refused name lost a file"; fail=1; }
fi
# The agent keeps its own word: "logouthook" runs the log-out work (none here) and quits, with
# Qt's options beside it; an unknown word after it is still refused.
if [[ " $* " == *" vornex-sentry "* ]]; then
    timeout 20 "$BIN/vornex-sentry" -platform offscreen logouthook >"$work/out" 2>"$work/err" ||
        { echo "FAIL: vornex-sentry logouthook: exit status $?"; cat "$work/err"; fail=1; }
    timeout 20 "$BIN/vornex-sentry" logouthook --bogus >"$work/out" 2>"$work/err"
    [ $? = 2 ] || { echo "FAIL: vornex-sentry logouthook --bogus: not refused"; fail=1; }
fi
[ $fail = 0 ] && echo "unknown options refused by: $*"
exit $fail
