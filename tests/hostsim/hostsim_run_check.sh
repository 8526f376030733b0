#!/bin/sh
# Usage: hostsim_run_check.sh WINE_RUN HOSTSIM_EXE DLL
# hostsim on a driver folder as the build leaves it (no saves folder): --bind-trackers writes every save
# it claims and the run exits 0; a save it cannot write ends the run with status 1 and one line naming
# it; --help prints the options on stdout with status 0; an unknown motion is named alone, status 2.
wine_run=$1
hostsim=$2
dll=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    for f in "$work"/out "$work"/err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
    exit 1
}
run() {
    status=0
    "$wine_run" "$hostsim" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}
mkdir -p "$work/driver/bin/win64"
cp "$dll" "$work/driver/bin/win64/driver_quorvelin.dll"
target="$work/driver/bin/win64/driver_quorvelin.dll"
saves="$work/driver/saves"

run --dll "$target" --bind-trackers --seconds 5 --print-every 10
[ "$status" -eq 0 ] || fail "--bind-trackers on a folder without saves exited with $status"
for f in settings.json dm_devices.json bind_offsets.json; do
    [ -s "$saves/$f" ] || fail "--bind-trackers left no $f"
done
grep -q '"User Height": 175.0' "$saves/settings.json" || fail "settings.json does not state the height"
grep -q 'QVSIM-TRACKER-HIPS' "$saves/dm_devices.json" || fail "dm_devices.json binds no hips tracker"
grep -q 'written now: "User Height" 175 cm' "$work/out" || fail "the header does not say what it wrote"

rm -rf "$saves"
echo "a file where the saves folder belongs" >"$saves"
run --dll "$target" --bind-trackers --seconds 5
[ "$status" -eq 1 ] || fail "a save that cannot be written exited with $status"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "more than one line on stderr"
grep -q 'could not write "User Height" to .*settings.json' "$work/err" || fail "the failure is not named"
grep -q 'Init returned' "$work/out" && fail "the driver ran without the saves the header claims"

run --help
[ "$status" -eq 0 ] || fail "--help exited with $status"
grep -q '^  --fresh-saves ' "$work/out" || fail "--help does not list --fresh-saves"
[ -s "$work/err" ] && fail "--help wrote to stderr"

run --motion nosuch
[ "$status" -eq 2 ] || fail "an unknown motion exited with $status"
grep -q 'no motion "nosuch"' "$work/err" || fail "the unknown motion is not named"
grep -q 'device set' "$work/err" && fail "a valid device set is blamed"
echo "hostsim runs ok"
