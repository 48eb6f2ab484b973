# Sourced by the benchmark scripts: starts a virtual X display of the script's own and exports
# DISPLAY; $xvfb holds the server's process id, for the script's exit trap to end it.
# A display number of our own, far above those servers pick for themselves (an Xvfb that searches
# for a free one removes the sockets of the numbers it tries, and a client of another server then
# finds none); -displayfd only says when the server is ready.
start_xvfb() {
    local display ready
    for display in $(shuf -i 200-900 -n 50); do
        [ -e "/tmp/.X$display-lock" ] && continue
        exec 3< <(Xvfb ":$display" -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -maxclients 1024 2>/dev/null & echo "pid $!")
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
