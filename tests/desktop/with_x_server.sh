#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) and stops the server afterwards. Like
# xvfb-run, with a cookie that only this command gets; unlike xvfb-run -a, Xvfb picks a free
# display number itself, so runs side by side on one machine never share a server.
# Exits 77 when Xvfb is missing or does not start. VX_SCREEN sets the screen (1280x800x24).
set -u
[ $# -gt 0 ] || { echo "usage: with_x_server.sh COMMAND [ARG...]" >&2; exit 2; }
for tool in Xvfb xauth mcookie; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing" >&2; exit 77; }
done
dir=$(mktemp -d)
xpid=
stop() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$dir"
}
trap stop EXIT
cookie=$(mcookie)
# The server takes every cookie of its file, whatever display the entry names.
xauth -q -f "$dir/auth" add :0 . "$cookie" 2>/dev/null
# -noreset: by default the server resets when its last client leaves, and a program started
# at that moment (the next step of a test, after the one before quit) cannot connect.
Xvfb -displayfd 3 -noreset -screen 0 "${VX_SCREEN:-1280x800x24}" -nolisten tcp \
    -auth "$dir/auth" 3>"$dir/display" 2>"$dir/log" &
xpid=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$dir/display" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$dir/display" ]; then
    echo "SKIP: Xvfb did not start: $(tail -3 "$dir/log" 2>/dev/null)" >&2
    exit 77
fi
display=:$(tr -d '[:space:]' <"$dir/display")
xauth -q -f "$dir/auth" add "$display" . "$cookie"
# The number is announced before clients can always connect (a server of the same number that
# was ending a moment ago may still hold its socket): wait until one can.
if command -v xdotool >/dev/null; then
    for ((i = 0; i < 50; i++)); do
        DISPLAY=$display XAUTHORITY=$dir/auth xdotool getdisplaygeometry >/dev/null 2>&1 && break
        sleep 0.1
    done
fi
DISPLAY=$display XAUTHORITY=$dir/auth "$@"
status=$?
exit $status
