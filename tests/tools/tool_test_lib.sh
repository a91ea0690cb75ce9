# Sourced by the tools' tests: a scratch folder, failures noted, a tool's output and status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
# Runs the tool ($TOOL) with the arguments: its output goes to $work/out, its status to $rc.
run() { "$TOOL" "$@" >"$work/out" 2>&1; rc=$?; }
# The status of the last run and its exact output (a printf format and its arguments).
expect() {
    [ "$rc" = "$1" ] || say "status $rc, not $1"
    printf "$2" "${@:3}" >"$work/want"
    cmp -s "$work/out" "$work/want" || { say "output:"; diff "$work/want" "$work/out"; }
}
