#!/usr/bin/env bash
# A new user's first day under Xvfb: the console creates a fresh installation
# folder, asks for its service password, refuses the old development
# password, admits the chosen one, and the first Administrator is added in
# User Management, all with the keyboard (xdotool); screenshots with import.
#   scripts/walk_firstday.sh [BUILD_DIR] [SCREENSHOT_DIR] [PREFIX]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
B="${1:-$here/build/test}"
shots="${2:-$here/docs/screenshots}"
prefix="${3:-firstday-}"
work="$(mktemp -d)"
export KOVRA_HOME="$work/KovraConsole" QT_QPA_PLATFORM=xcb ASAN_OPTIONS="detect_leaks=0"
display=:$((70 + RANDOM % 9))
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$shots"

Xvfb "$display" -screen 0 1280x860x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

# Waits for a window whose title contains $1, focuses it, lets it paint.
window() {
    local id=""
    for _ in $(seq 1 240); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)"
        [ -n "$id" ] && break
        sleep 0.25
    done
    [ -n "$id" ] || { echo "walk: no window \"$1\"" >&2; exit 1; }
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    sleep 0.8
    echo "$id"
}
shot() { import -window root "$shots/$prefix$1.png"; echo "walk: $shots/$prefix$1.png"; }
keys() { xdotool key --delay 60 "$@"; }
type_() { xdotool type --delay 40 "$1"; }

"$B/shell/kovra-console" > "$work/console.log" 2>&1 &
pids+=($!)

window "Service Password" >/dev/null
type_ "Site-Service-77"; keys Tab; type_ "Site-Service-77"
shot 1-service-password
keys Return

window "Information" >/dev/null
shot 2-folder-created
keys Return

window "Login" >/dev/null
type_ kovraservice; keys Return; type_ 'KovraDev#2026'; keys Return
window "Error" >/dev/null
shot 3-development-password-refused
sleep 5.5   # the timed notice goes by itself
window "Login" >/dev/null
type_ "Site-Service-77"; keys Return

window "Please Select a Database" >/dev/null
shot 4-database-preselected
keys Return

window "Main" >/dev/null
shot 5-main-service-login
keys alt+v m
sleep 1
keys alt+a
window "User Management" >/dev/null
# Login, first, last, type, date, then Tab into the password: the date is left whole.
keys ctrl+a; type_ admin1; keys Tab; type_ Ann; keys Tab; type_ Admin; keys Tab Down Tab Tab
type_ "Admin-Pass-01"; keys Tab; type_ "Admin-Pass-01"
shot 6-first-administrator
keys Return
sleep 1.5
shot 7-users-page
ls -l "$KOVRA_HOME/service.pwd"
