#!/usr/bin/env bash
# Why the tests' and benchmarks' X servers run with -noreset: two small X clients connect and
# disconnect in a loop against one Xvfb, first as it starts by default (it starts over whenever
# its last client leaves), then with -noreset; prints how many connections each client had
# refused, or that it hung (ended after 60 s).
#   bash bench/xreset.sh [CONNECTIONS=1500]
# Needs Xvfb, a C compiler and the xcb headers (libxcb1-dev).
set -euo pipefail
n=${1:-1500}
work=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
cat >"$work/connect.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>
int main(int argc, char** argv) {
    int n = atoi(argv[1]), refused = 0;
    for (int i = 0; i < n; ++i) {
        xcb_connection_t* x = xcb_connect(NULL, NULL);
        refused += xcb_connection_has_error(x) != 0;
        xcb_disconnect(x);
    }
    printf("%d of %d refused\n", refused, n);
    return 0;
}
C
cc -O2 "$work/connect.c" -o "$work/connect" -lxcb
source "$(dirname "$0")/xvfb.sh"
for server in default -noreset; do
    # start_xvfb's server, or one without -noreset for the default.
    if [ "$server" = default ]; then
        for display in $(shuf -i 200-900 -n 50); do
            [ -e "/tmp/.X$display-lock" ] && continue
            exec 3< <(Xvfb ":$display" -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2>/dev/null & echo "pid $!")
            read -r _ xvfb <&3
            read -r ready <&3 || true
            [ "$ready" = "$display" ] && break
        done
        export DISPLAY=:$display
    else
        start_xvfb
    fi
    timeout 60 "$work/connect" "$n" >"$work/a" 2>&1 || echo "hung" >"$work/a" &
    timeout 60 "$work/connect" "$n" >"$work/b" 2>&1 || echo "hung" >"$work/b"
    wait
    echo "$server: $(cat "$work/a"); $(cat "$work/b")"
    kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
    xvfb=
done
