#!/usr/bin/env bash
# Walk-through of the programming window under Xvfb against the module
# simulator: a new console port and installer code are set from the window,
# the window keeps working, the reset at closing moves the module to the new
# port and the next opening reaches it there. Screenshots with ImageMagick.
#   scripts/walk_programming.sh [BUILD_DIR] [SCREENSHOT_DIR]
# Needs xvfb, xdotool and imagemagick; loopback only, high ports.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/walk_common.sh" "$@"

old_port=$((39000 + RANDOM % 400)) new_port=$((39500 + RANDOM % 400)) display=:$((60 + RANDOM % 9))
key=00112233445566778899AABBCCDDEEFF

walk_folder
KOVRA_PASSWORD=walk-pass-1 cli --login walker --no account add --number 0000000042 --generation 014 \
    --ip 127.0.0.1 --console-port $old_port --key $key --installer-code D4E9 >/dev/null

"$B/tools/kovra-module-sim/kovra-module-sim" --port $old_port --key $key --installer D4E9 --verbose \
    > "$work/sim.log" 2>&1 &
pids+=($!)
Xvfb "$display" -screen 0 1280x900x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

find_window() {   # NAME: waits for a shown window of that title
    local w=""
    for _ in $(seq 50); do
        w="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)"
        [ -n "$w" ] && break
        sleep 0.2
    done
    [ -n "$w" ] || { echo "no window \"$1\"" >&2; exit 1; }
    echo "$w"
}
# Press a key in a dialog (no window manager: focus it first).
press() { local w; w="$(find_window "$1")"; xdotool windowfocus --sync "$w"; sleep 0.2; xdotool key "$2"; sleep 0.5; }
# Click at a point of the programming window.
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep 0.5; }
# A button of the column at the window's right edge (the window sizes itself to its texts).
button() { click $((ww - 67)) "$1"; }
row() { echo $((122 + 20 * ($1 - 1))); }   # the grid's n-th row, in window coordinates
close_notice() { press "Information" Return; }

open_window() {
    "$B/tests/programming/walk_programming" 0000000042 >> "$work/window.log" 2>&1 &
    pids+=($!)
    win="$(find_window "Kovra Programming")"
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$win")"
    wx=$X wy=$Y ww=$WIDTH
}

open_window
import -window root "$shots/programming_first_opening.png"

# Console port (row 19, display 019): edit, then Set Option.
click 300 "$(row 19)"
button 105                                   # Edit
press "Kovra Option Editor" ctrl+a
xdotool type --delay 20 "$new_port"
xdotool key alt+s
sleep 0.5
button 161                                   # Set Option
press "Kovra Options Upload" alt+y
sleep 1.5
close_notice
# Installer code (row 6): edit, set at once.
click 300 "$(row 6)"
button 105
press "Kovra Option Editor" Home
xdotool type --delay 30 1357
xdotool key alt+s
press "Option Set required" alt+y
press "Kovra Options Upload" alt+y
sleep 1.5
close_notice
# The window goes on talking to the module.
button 189                                   # Get All Options
sleep 3
import -window root "$shots/programming_after_port_and_code.png"
close_notice
button 577                                   # Done
press "Kovra Reset Required" alt+y
for _ in $(seq 50); do
    grep -q "restarted on console port $new_port" "$work/sim.log" && break
    sleep 0.2
done
sleep 2

# The next opening reaches the module on its new port with its new code.
open_window
button 189
sleep 3
import -window root "$shots/programming_reopened.png"
close_notice
button 577
sleep 1
cat "$work/window.log"
grep -E "listening|restarted" "$work/sim.log"
# The database and the module agree on the new port, and the stored code opens a session.
KOVRA_PASSWORD=walk-pass-1 cli --login walker module get 0000000042 019
