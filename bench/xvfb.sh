# Sourced by the benchmark scripts: starts a virtual X display of the script's own and exports
# DISPLAY; $xvfb holds the server's process id, for the script's exit trap to end it.
# A display number of our own, far above those servers pick for themselves (an Xvfb that searches
# for a free one removes the sockets of the numbers it tries, and a client of another server then
# finds none); -displayfd only says when the server is ready. -noreset: by default the server
# starts over each time its last client leaves, and a program connecting meanwhile is refused or
# hangs ("could not connect to display"); between two programs timed it often has no client.
start_xvfb() {
    local display ready
    for display in $(shuf -i 200-900 -n 50); do
        [ -e "/tmp/.X$display-lock" ] && continue
        exec 3< <(Xvfb ":$display" -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -maxclients 1024 -noreset 2>/dev/null & echo "pid $!")
        read -r _ xvfb <&3
        read -r ready <&3 || true
        if [ "$ready" = "$display" ]; then
            export DISPLAY=:$display
            return
        fi
    done
    echo "no X display could be started" >&2
    exit 1
}

# timed PROGRAM_LOG REGEX... -- PROGRAM [ARGUMENT...]: starts the program through xwait ($bin/xwait),
# which times it to a shown window whose whole title matches each REGEX in turn, from the X
# server's notices (nothing polls). Sets pid and start (ns since the epoch, as date +%s%N); the
# program's output goes to PROGRAM_LOG. next_window then waits for the next window: sets seen (ns)
# and win (its id); status 1 when the program ends first (its status in ended) or the window is not
# shown within 60 s. The program runs on after its last window: end it with finish.
timed() {
    local log=$1 line
    shift
    exec {timed_fd}< <(exec "$bin/xwait" --log "$log" "$@")
    read -r line <&"$timed_fd" || true
    [[ "$line" == start\ * ]] || { echo "xwait: $line" >&2; exit 1; }
    read -r _ start pid <<<"$line"
}
next_window() {
    local line=
    read -r line <&"$timed_fd" || true
    ended=
    [[ "$line" == ended\ * ]] && ended=${line#ended }
    [[ "$line" =~ ^[0-9]+\ 0x[0-9a-f]+$ ]] || return 1
    read -r seen win <<<"$line"
}
# finish [SIGNAL]: ends the program started by timed (SIGTERM unless told) and waits for its end.
finish() {
    kill "-${1:-TERM}" "$pid" 2>/dev/null || true
    cat <&"$timed_fd" >/dev/null # to xwait's end, which follows the program's
    exec {timed_fd}<&-
}
