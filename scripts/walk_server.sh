#!/usr/bin/env bash
# Two consoles of a central station on one PostgreSQL server, under Xvfb: a
# throw-away server set up as the manual says (db server-init, db copy of an
# existing folder), two installation folders pointing at it, console A
# refreshing when kovra-cli adds an account elsewhere, and console B refused
# an account that console A holds. Screenshots with ImageMagick.
#   scripts/walk_server.sh [BUILD_DIR] [SCREENSHOT_DIR]
# Needs postgresql, xvfb, xdotool and imagemagick; loopback only.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/walk_common.sh" "$@"
display=:$((80 + RANDOM % 9))
mkdir -p "$shots"

# ---- the server: initdb into the work folder, as postgres when run as root ----
pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
port=$((41000 + RANDOM % 2000))
mkdir -p "$work/pg"
[ "$(id -u)" = 0 ] && chown postgres "$work/pg" && chmod 755 "$work"
as_pg "$pgbin/initdb" -D "$work/pg/data" -A trust -U station --no-sync >/dev/null
as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-p $port -k $work/pg -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
stop_pg() { as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1 || true; }
trap 'stop_pg; cleanup' EXIT
psql -q "postgresql://station@127.0.0.1:$port/postgres" -c "CREATE DATABASE kovra"
url="postgresql://station@127.0.0.1:$port/kovra"

# ---- an existing site on the files, moved to the server ----
walk_folder
for n in 41 42 43; do
    KOVRA_PASSWORD=walk-pass-1 cli --login walker --no account add --number 00000000$n --generation 014 \
        --ip 127.0.0.$n >/dev/null
done
cli db server-init "$url"
cli db copy "$KOVRA_HOME" "$url"

# ---- two consoles' installation folders, both on the server ----
site() {   # FOLDER: a fresh folder whose data live on the server
    KOVRA_NEW_PASSWORD="$password" cli init "$1" >/dev/null
    sed -i "s|^\[Config\]|[Config]\nDATABASEURL=$url|" "$1/KOVRACONSOLE.INI"
}
site "$work/consoleA"
site "$work/consoleB"

Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

window() {   # TITLE [NTH]: waits for a shown window whose title contains TITLE
    local id=""
    for _ in $(seq 1 200); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | sed -n "${2:-1}p" || true)"
        [ -n "$id" ] && break
        sleep 0.25
    done
    [ -n "$id" ] || { echo "walk: no window \"$1\"" >&2; exit 1; }
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    sleep 0.6
    echo "$id"
}
shot() { import -window root "$shots/server_$1.png"; echo "walk: $shots/server_$1.png"; }
keys() { xdotool key --delay 60 "$@"; }
type_() { xdotool type --delay 30 "$1"; }

console() {   # FOLDER X: starts a console there, logs walker in, places its main window
    KOVRA_HOME="$1" "$B/shell/kovra-console" > "$1/console.log" 2>&1 &
    pids+=($!)
    window "Login" >/dev/null
    type_ walker; keys Tab; type_ walk-pass-1; keys Return
    local w
    w="$(xdotool search --onlyvisible --name "Main" | tail -1)"
    for _ in $(seq 40); do [ -n "$w" ] && break; sleep 0.25; w="$(xdotool search --onlyvisible --name "Main" | tail -1)"; done
    xdotool windowmove "$w" "$2" 0 windowsize "$w" 790 860
    sleep 1
    echo "$w"
}
A="$(console "$work/consoleA" 0)"
B_="$(console "$work/consoleB" 805)"
shot 1-two-consoles

# kovra-cli at a third place adds an account: both lists show it within a second.
KOVRA_HOME="$work/consoleB" KOVRA_PASSWORD=walk-pass-1 cli --login walker --no account add \
    --number 0000000044 --generation 014 --ip 127.0.0.44 >/dev/null
sleep 1
shot 2-list-refreshed

# A kovra-cli run holds account 0000000042 while it waits for a module that
# accepts and never answers; console B, asked to edit it, is refused.
mport=$((43000 + RANDOM % 2000))
python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.42', $mport)); s.listen(4)
held = []
while True:
    c, _ = s.accept(); held.append(c)
" &
pids+=($!)
KOVRA_HOME="$work/consoleA" KOVRA_PASSWORD=walk-pass-1 cli --login walker account edit 0000000042 \
    --console-port $mport >/dev/null
# The program itself in the background, so that kill -9 reaches it and not a subshell.
KOVRA_HOME="$work/consoleA" KOVRA_PASSWORD=walk-pass-1 "$B/tools/kovra-cli/kovra-cli" --login walker \
    module get-all 0000000042 > "$work/holder.log" 2>&1 &
holder=$!
pids+=($holder)
sleep 3
eval "$(xdotool getwindowgeometry --shell "$B_")"
xdotool mousemove $((X + 240)) $((Y + 154)) click 1   # the row of 0000000042
sleep 0.5
xdotool mousemove $((X + 315)) $((Y + 808)) click 1   # Edit
window "Error" >/dev/null
shot 3-claimed-account-refused
keys Return
kill -9 $holder 2>/dev/null || true
sleep 1
KOVRA_HOME="$work/consoleB" KOVRA_PASSWORD=walk-pass-1 cli --login walker account set-option 0000000042 026 \
    "after the holder died" && echo "walk: account free again after kill -9"
