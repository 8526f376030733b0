#!/bin/sh
# Usage: check_dll_debug_split.sh OBJDUMP ADDR2LINE PYTHON DLL
# The built DLL carries no debug sections; its .gnu_debuglink names DLL.debug beside it with that file's
# CRC (gdb refuses a file whose CRC differs), and that file resolves the export's address to its source.
objdump=$1
addr2line=$2
python=$3
dll=$4
debug="$dll.debug"
status=0
sections=$("$objdump" -h "$dll") || { echo "cannot read $dll"; exit 1; }
if echo "$sections" | grep -q '\.debug_'; then echo "$dll still holds debug sections"; status=1; fi
[ -f "$debug" ] || { echo "no $debug beside the DLL"; exit 1; }
"$objdump" -h "$debug" | grep -q '\.debug_info' || { echo "$debug holds no .debug_info"; status=1; }

link=$("$objdump" -s -j .gnu_debuglink "$dll" | sed -n 's/^ [0-9a-f]* \(\([0-9a-f]\{2,8\} \)\{1,4\}\).*/\1/p' | tr -d ' \n')
[ -n "$link" ] || { echo "$dll has no .gnu_debuglink"; exit 1; }
"$python" - "$link" "$debug" <<'PY' || status=1
import pathlib, struct, sys, zlib
raw = bytes.fromhex(sys.argv[1])
name = raw.split(b"\0")[0].decode()
crc, = struct.unpack("<I", raw[-4:])
debug = pathlib.Path(sys.argv[2])
actual = zlib.crc32(debug.read_bytes())
print("debug link: %s, CRC %08x; %s has CRC %08x" % (name, crc, debug.name, actual))
if name != debug.name or crc != actual:
    sys.exit("the debug link does not name the .debug file beside the DLL with its CRC")
PY

dump=$("$objdump" -p "$dll")
base=$(echo "$dump" | awk '$1 == "ImageBase" {print $2}')
rva=$(echo "$dump" | awk '/Export Address Table -- Ordinal Base/ {on=1; next} on && /Export RVA/ {print $(NF-2); exit}')
address=$(printf '0x%x' $((0x$base + 0x$rva)))
where=$("$addr2line" -f -e "$debug" "$address" | tr '\n' ' ')
echo "export at $address: $where"
case "$where" in
  HmdDriverFactory\ *driver_main.cpp:[0-9]*) ;;
  *) echo "$debug does not resolve the export HmdDriverFactory to its source line"; status=1 ;;
esac
[ $status -eq 0 ] && echo "dll debug split ok"
exit $status
