# Shared set-up of the walk-throughs, sourced after `set -euo pipefail`:
# build and screenshot folders from the arguments, a throwaway installation
# folder with its own service password, kovra-cli, and clean-up of every
# process started into `pids`.
#   source "$(dirname "${BASH_SOURCE[0]}")/walk_common.sh" "$@"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
B="${1:-$here/build/test}"
shots="${2:-$here/docs/screenshots}"
work="$(mktemp -d)"
export KOVRA_HOME="$work/home" QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS="detect_leaks=0"
cli() { "$B/tools/kovra-cli/kovra-cli" "$@"; }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# The folder's own service password, chosen when it is made, and one
# Administrator, "walker", for the commands that follow.
login=kovraservice password=walk-service-1
walk_folder() {
    KOVRA_NEW_PASSWORD="$password" cli init "$KOVRA_HOME" >/dev/null
    KOVRA_PASSWORD="$password" KOVRA_NEW_PASSWORD=walk-pass-1 \
        cli --login "$login" user add walker --type 2 --first Walk --last Through --expires 2099-01-01 >/dev/null
}

# Waits for a shown window whose title contains TITLE (the NTH of them, the
# last by default), focuses it, lets it paint; prints its id.
window() {   # TITLE [NTH]
    local id=""
    for _ in $(seq 1 240); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | sed -n "${2:-\$}p" || true)"
        [ -n "$id" ] && break
        sleep 0.25
    done
    [ -n "$id" ] || { echo "walk: no window \"$1\"" >&2; exit 1; }
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    sleep 0.8
    echo "$id"
}
