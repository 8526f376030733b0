#!/bin/sh
# Usage: check_dll_tables.sh OBJDUMP DLL
# Fails unless every imported DLL is a Windows system DLL and the only export is HmdDriverFactory.
objdump=$1
dll=$2
dump=$(mktemp)
trap 'rm -f "$dump"' EXIT
"$objdump" -p "$dll" >"$dump" || { echo "cannot read $dll"; exit 1; }
status=0
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$dump" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "no import table found"; status=1; }
for name in $imports; do
  case "$name" in
    kernel32.dll|user32.dll|advapi32.dll|ws2_32.dll|ole32.dll|shell32.dll|winmm.dll|msvcrt.dll|ntdll.dll|\
    api-ms-win-*.dll|ucrtbase.dll|bcrypt.dll|shlwapi.dll|userenv.dll|winmm.dll) echo "import ok: $name" ;;
    *) echo "import not allowed: $name"; status=1 ;;
  esac
done
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && NF==0 {on=0} on {print $NF}' "$dump")
echo "exports: $exports"
[ "$exports" = "HmdDriverFactory" ] || { echo "the export table must hold HmdDriverFactory alone"; status=1; }
[ $status -eq 0 ] && echo "dll tables ok"
exit $status
