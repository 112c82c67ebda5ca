#!/usr/bin/env bash
# The accounts page of a folder holding 100,000 accounts (each with its option
# rows), under Xvfb: the list as it opens, the last account (Ctrl+End), a sort
# by the address column and a search by account number. Screenshots with
# ImageMagick.
#   scripts/walk_accounts100k.sh [BUILD_DIR] [SCREENSHOT_DIR] [ACCOUNTS]
# Needs sqlite3, xvfb, xdotool and imagemagick; loopback only.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/walk_common.sh" "$@"
trap 'cleanup; rm -rf "$work"' EXIT
accounts="${3:-100000}"
display=:$((90 + RANDOM % 9))
mkdir -p "$shots"

walk_folder
KOVRA_PASSWORD=walk-pass-1 cli --login walker --no account add --number 0000000001 --generation 014 \
    --ip 127.0.0.1 >/dev/null
# The rest copied from that account in two set-based statements, numbers and
# module addresses spread out (every address on loopback).
db="$KOVRA_HOME/DB/dbKovraConsole.kdb"
sqlite3 "$db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < $accounts)
INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey, KovraMAC, Receiver1, Receiver2, Receiver3,
    Receiver1Gateway, Receiver2Gateway, Receiver3Gateway, Receiver1Port, Receiver2Port, Receiver3Port)
SELECT printf('%010X', (i * 2654435761) % 1099511627776), printf('127.%d.%d.%d', i % 200, (i / 200) % 250, 1 + i % 250),
    k.KovraKey, k.KovraMAC, k.Receiver1, k.Receiver2, k.Receiver3, k.Receiver1Gateway, k.Receiver2Gateway,
    k.Receiver3Gateway, k.Receiver1Port, k.Receiver2Port, k.Receiver3Port
FROM n, tblKovra k WHERE k.KovraAccount = '0000000001';
INSERT INTO tblKovraOptions (Kovra_ID, OptionNumber, KovraOptionOldValue, KovraOptionValue, KovraOptionTempValue)
SELECT a.Kovra_ID, o.OptionNumber, o.KovraOptionOldValue, o.KovraOptionValue, o.KovraOptionTempValue
FROM tblKovra a, tblKovraOptions o
WHERE a.KovraAccount <> '0000000001' AND o.Kovra_ID = (SELECT Kovra_ID FROM tblKovra WHERE KovraAccount = '0000000001');
COMMIT;
SQL
echo "walk: $(sqlite3 "$db" 'SELECT COUNT(*) FROM tblKovra') accounts, $(sqlite3 "$db" 'SELECT COUNT(*) FROM tblKovraOptions') option rows"

Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

shot() { import -window root "$shots/accounts100k_$1.png"; echo "walk: $shots/accounts100k_$1.png"; }
keys() { xdotool key --delay 80 "$@"; }
type_() { xdotool type --delay 60 "$1"; }

"$B/shell/kovra-console" > "$work/console.log" 2>&1 &
pids+=($!)
window "Login" >/dev/null
type_ walker; keys Tab; type_ walk-pass-1; keys Return
# The login offers the folder's account database, chosen already.
sleep 3
keys Return
main="$(window "Main")"
xdotool windowmove "$main" 0 0 windowsize "$main" 900 860
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$main")"
shot 1-opened

# Keyboard: into the grid, then to the last account.
xdotool mousemove $((X + 200)) $((Y + 160)) click 1
sleep 0.5
keys ctrl+End
sleep 1
shot 2-last-account

# A title click sorts by the module address; the current account stays selected.
xdotool mousemove $((X + 330)) $((Y + 116)) click 1
sleep 1.5
shot 3-sorted-by-address

# A search by account number selects the first match in the list's order.
xdotool mousemove $((X + 760)) $((Y + 812)) click 1
type_ ABC
sleep 1
shot 4-searched
