#!/usr/bin/env bash
# Walk-through of the code upload under Xvfb against the module simulator:
# a fresh installation folder, an account whose module is the simulator, the
# upload window driven with xdotool, screenshots with ImageMagick's import.
#   scripts/walk_upload.sh [BUILD_DIR] [SCREENSHOT_DIR]
# Needs xvfb, xdotool and imagemagick; loopback only, high ports.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/walk_common.sh" "$@"

console_port=39064 tftp_port=39069 display=:$((90 + RANDOM % 9))

walk_folder
KOVRA_PASSWORD=walk-pass-1 cli --login walker --no account add --number 0000000042 --generation 014 \
    --ip 127.0.0.1 --console-port $console_port >/dev/null
# the account's TFTP port (option 014); kovra-cli has no command for single options yet
python3 - "$KOVRA_HOME/DB/dbKovraConsole.kdb" $tftp_port <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE OptionNumber = '014'", (sys.argv[2],))
db.commit()
PY

echo "014=$tftp_port" > "$work/module.txt"
head -c 6000000 /dev/urandom > "$work/KOVRA_1_5.hex"
"$B/tools/kovra-module-sim/kovra-module-sim" --port $console_port --load "$work/module.txt" \
    --firmware-out "$work/received.hex" > "$work/sim.log" 2>&1 &
pids+=($!)

Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
"$B/tests/devicelink/walk_upload" 0000000042 > "$work/window.log" 2>&1 &
window_pid=$!
pids+=($window_pid)
win=""
for _ in $(seq 50); do
    win="$(xdotool search --name "Kovra Code Upload" 2>/dev/null | head -1 || true)"
    [ -n "$win" ] && break
    sleep 0.2
done
[ -n "$win" ] || { echo "upload window did not appear" >&2; cat "$work/window.log" >&2; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$win"
# focus order: IP address, console port, password, file name
xdotool key Tab Tab Tab
xdotool type --delay 5 "$work/KOVRA_1_5.hex"
import -window root "$shots/upload_chosen.png"
xdotool key alt+u
# the transfer window while the module fetches the file
for _ in $(seq 100); do
    xdotool search --name "Writing KOVRA5.HEX" >/dev/null 2>&1 && break
    sleep 0.05
done
sleep 0.4
import -window root "$shots/upload_transfer.png"
for _ in $(seq 100); do
    grep -q "firmware received" "$work/sim.log" && break
    sleep 0.1
done
sleep 2.5   # the completion steps run 1.5 s after the last block
import -window root "$shots/upload_done.png"
cat "$work/sim.log"
if cmp -s "$work/KOVRA_1_5.hex" "$work/received.hex"; then
    echo "walk-through: the module received the file byte for byte"
else
    echo "walk-through: the received file differs" >&2
    exit 1
fi
# the window holds the databases open: end it before reading the log
kill "$window_pid"; wait "$window_pid" 2>/dev/null || true
KOVRA_PASSWORD=walk-pass-1 cli --login walker log list --last 3
