#!/usr/bin/env bash
# Prints the CPU time the whole pelmora process takes to play a ROM in a window under a private
# Xvfb (Mesa's software GL: the cost where there is no graphics card), as a share of one core
# over 10 s, the median of three runs.
#   tools/windowCost.sh PELMORA ROM window SCALE     (a window of 160*SCALE x 144*SCALE)
#   tools/windowCost.sh PELMORA ROM fullscreen       (F11 on a 1920 x 1080 screen)
# Environment: passed on to pelmora (SDL_RENDER_DRIVER=software, SDL12COMPAT_* ...).
# Needs Xvfb and xdotool.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: tools/windowCost.sh PELMORA ROM window SCALE | fullscreen" >&2
    exit 2
fi
pelmora=$(realpath "$1")
rom=$(realpath "$2")
mode=$3
scale=${4:-3}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "windowCost.sh: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill -KILL "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill -TERM "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    grep -q '^[0-9]' "$work/display" 2>/dev/null && break
    sleep 0.1
done
export DISPLAY=":$(head -1 "$work/display")" HOME=$work XDG_DATA_HOME=$work/data
unset WAYLAND_DISPLAY

ticks() {  # user + system time of the process, in clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
shares=()
for run in 1 2 3; do
    if [ "$mode" = fullscreen ]; then
        "$pelmora" "$rom" >/dev/null 2>&1 &
    else
        "$pelmora" --scale "$scale" "$rom" >/dev/null 2>&1 &
    fi
    app=$!
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --name '^Pelmora SDL$' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "windowCost.sh: no window" >&2; exit 1; }
    if [ "$mode" = fullscreen ]; then
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key F11
    fi
    sleep 3
    before=$(ticks "$app")
    sleep 10
    after=$(ticks "$app")
    shares+=("$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 100 * t / hz / 10 }')")
    kill -TERM "$app"
    wait "$app" 2>/dev/null || true
    app=""
done
median=$(printf '%s\n' "${shares[@]}" | sort -n | sed -n 2p)
echo "$mode${4:+ scale $scale}: ${median}% of a core (runs: ${shares[*]})"
