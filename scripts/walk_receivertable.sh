#!/usr/bin/env bash
# Walk-through of the receiver table window under Xvfb against two simulated
# receivers: a table file of the other receiver is loaded, Delete ALL and Set
# IP Table are tried on it, and a timed notice raised while the window is
# modal is closed with Return. Screenshots with ImageMagick's import.
#   scripts/walk_receivertable.sh [BUILD_DIR] [SCREENSHOT_DIR]
# Needs xvfb, xdotool and imagemagick; loopback only, high ports.
set -euo pipefail
[ -n "${WALK_TRACE:-}" ] && set -x
source "$(dirname "${BASH_SOURCE[0]}")/walk_common.sh" "$@"
SIM="$B/tools/kovra-receiver-sim/kovra-receiver-sim"

live_port=39164 other_port=39165 display=:$((80 + RANDOM % 9))

walk_folder
as() { KOVRA_PASSWORD=walk-pass-1 cli --login walker --yes "$@"; }
as receiver add --ip 127.0.0.1 --port $live_port --name Live >/dev/null
as receiver add --ip 127.0.0.2 --port $other_port --name Other >/dev/null
for n in 0000000041 0000000042; do
    as account add --number $n --generation 014 --receiver1 127.0.0.1 --receiver-port1 $live_port \
        --receiver2 127.0.0.2 --receiver-port2 $other_port >/dev/null
done

# The other receiver's table, saved as a file: the same two accounts.
listening() { for _ in $(seq 100); do grep -q listening "$1" && return 0; sleep 0.1; done; return 1; }
"$SIM" --host 127.0.0.2 --port $other_port --dump "$work/other.tbl" > "$work/other.log" 2>&1 &
other_pid=$!
pids+=($other_pid)
listening "$work/other.log"
as receiver table set 127.0.0.2 >/dev/null
kill -TERM $other_pid
wait $other_pid || true
[ -s "$work/other.tbl" ] || { echo "no table file from the other receiver" >&2; cat "$work/other.log" >&2; exit 1; }

"$SIM" --port $live_port --verbose > "$work/live.log" 2>&1 &
pids+=($!)
listening "$work/live.log"
as receiver table set 127.0.0.1 >/dev/null
requests_before=$(grep -c '^request' "$work/live.log" || true)

Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
"$B/tests/programming/walk_receivertable" 127.0.0.1 > "$work/window.log" 2>&1 &
pids+=($!)
win=""
for _ in $(seq 50); do
    win="$(xdotool search --name "Receiver Kovra Table" 2>/dev/null | head -1 || true)"
    [ -n "$win" ] && break
    sleep 0.2
done
[ -n "$win" ] || { echo "table window did not appear" >&2; cat "$work/window.log" >&2; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$win"
press() { xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"; xdotool key "$@"; }
load_file() {
    press alt+l
    local dlg=""
    for _ in $(seq 50); do
        dlg="$(xdotool search --name "Load Kovra Table" 2>/dev/null | head -1 || true)"
        [ -n "$dlg" ] && break
        sleep 0.1
    done
    sleep 0.3
    xdotool type --delay 5 "$work/other.tbl"
    xdotool key Return
    sleep 0.8
}

# 1. A file loaded before any read: Set IP Table, Delete and Delete ALL stay off.
load_file
import -window root "$shots/h5-table-file-loaded.png"
press alt+s alt+d
sleep 0.5
# 2. Read from the receiver, then load the file again: Set IP Table as before, no deletes.
press alt+g
sleep 3
import -window root "$shots/h5-table-read.png"
load_file
import -window root "$shots/h5-table-read-then-loaded.png"
press alt+d
sleep 0.5
requests_after=$(grep -c '^request' "$work/live.log" || true)
echo "requests at the live receiver from the window: $((requests_after - requests_before)) in all, by command:"
grep '^request' "$work/live.log" | sed -n "$((requests_before + 1)),\$p" | cut -d' ' -f2 | sort | uniq -c

# 3. A timed notice while the table window is modal: the loaded file has 1024 rows, so Add is refused.
press alt+a
notice=""
for _ in $(seq 30); do
    notice="$(xdotool search --name "^Kovra Console \\| Error$" 2>/dev/null | head -1 || true)"
    [ -n "$notice" ] && break
    sleep 0.05
done
[ -n "$notice" ] || { echo "no notice came up" >&2; exit 1; }
sleep 0.3
import -window root "$shots/h5-notice-beside-modal.png"
xdotool getwindowgeometry "$win"; xdotool getwindowgeometry "$notice"
echo "keyboard focus: $(xdotool getwindowfocus getwindowname 2>/dev/null || echo none)"
xdotool key Return
sleep 0.3
if xdotool search --onlyvisible --name "^Kovra Console \\| Error$" >/dev/null 2>&1; then
    echo "walk-through: the notice is still open after Return" >&2
else
    echo "walk-through: Return closed the notice while the table window was modal"
fi
import -window root "$shots/h5-notice-closed.png"
press alt+n
sleep 0.5
cat "$work/window.log"
