#!/bin/sh
# Runs a test in a mount namespace of its own where it may make one (as root), so that what it
# mounts is seen by no other test running beside it and is gone when it ends. Elsewhere the
# test runs as it is (it cannot mount then either).
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    exec unshare --mount --propagation private -- "$@"
fi
exec "$@"
