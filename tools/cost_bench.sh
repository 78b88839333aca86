#!/usr/bin/env bash
# Host instructions per emulated second, and their split by chip, from two run lengths under
# callgrind (the start-up and the end cancel out in the difference):
#   tools/cost_bench.sh BUILD_DIR ready|busy|tape|halt|pending|periods|silent|fdc|waits|z80 [SHORT LONG]
# "ready": the firmware idle at "Ready"; "busy": the busy benchmark (busy-bench); "tape": the
# firmware loading a 16 KB file at 1000 baud from a CDT made here, started by the program's
# automatic start (the tape moves from about frame 200 on, the whole window long); SHORT and LONG
# count frames. "halt", "pending", "periods", "silent" and "fdc": the worst cases of
# tools/bench/worst_programs.h (worst-bench): DI : HALT; interrupts off with the Gate Array's request
# raised; a silent sound chip with its periods non-zero, and with them 0; a Read Data of a track
# again and again, the controller polled; interrupts held off, then waited for by EI : HALT.
# "z80": the Z80 core alone on the documented-flags exerciser (z80-bench, from CPC_TEST_Z80 or
# ../shared/z80); SHORT and LONG count instructions. BUILD_DIR is a
# Release build, best with -g (-DCMAKE_CXX_FLAGS=-g) so the split can name the source files.
# ROMs come from CPC_TEST_ROMS (default ../shared/roms beside the source tree). The same workloads
# on the console's processor: tools/mips_cost.sh.
set -euo pipefail
# A CDT of the firmware's records for a 16 KB binary: header and data records (sync byte, 256-byte
# segments each with its inverted CRC-16, high byte first, four trailer bytes) as turbo blocks of
# the 1000-baud timings, a leader of 2049 one-bits and a zero bit before each record.
make_tape() {
  python3 - "$1" <<'PY'
import struct, sys
def crc(data):
    c = 0xFFFF
    for b in data:
        c ^= b << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x1021) if c & 0x8000 else c << 1
            c &= 0xFFFF
    return c ^ 0xFFFF
def record(sync, data):
    out = bytes([sync])
    for k in range(0, len(data), 256):
        seg = data[k:k + 256].ljust(256, b"\0")
        out += seg + struct.pack(">H", crc(seg))
    return out + b"\xff" * 4
def block(rec, pause):
    return bytes([0x11]) + struct.pack("<HHHHHHBH", 2333, 1167, 1167, 1167, 2333, 4098, 8, pause) + \
        struct.pack("<I", len(rec))[:3] + rec
size, load = 16384, 0x4000
body = bytes((i * 7) & 0xFF for i in range(size))
tape = b"ZXTape!\x1a\x01\x14" + bytes([0x20]) + struct.pack("<H", 3000)
for n, at in enumerate(range(0, size, 2048)):
    part = body[at:at + 2048]
    last = at + 2048 >= size
    header = b"BENCH".ljust(16, b"\0") + bytes([n + 1, 0xFF if last else 0, 2]) + \
        struct.pack("<HHBHH", len(part), load + at, 0xFF if n == 0 else 0, size, load)
    tape += block(record(0x2C, header.ljust(64, b"\0")), 20) + block(record(0x16, part), 3000)
open(sys.argv[1], "wb").write(tape)
PY
}
# tools/cost_bench.sh --write-tape FILE: only the tape, for tools/mips_cost.sh.
if [ "${1:-}" = --write-tape ]; then make_tape "$2"; exit 0; fi

build="$(cd "$1" && pwd)"
workload="$2"
short="${3:-}"
long="${4:-}"
here="$(cd "$(dirname "$0")/.." && pwd)"
roms="${CPC_TEST_ROMS:-$here/../shared/roms}"
out="$(mktemp -d /tmp/cost-bench-XXXXXX)"
trap 'rm -rf "$out"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

exerciser="${CPC_TEST_Z80:-$here/../shared/z80}/zexdoc.com"

case "$workload" in
  ready) program=("$build/handcpc-run" --no-limit) ;;
  tape) make_tape "$out/bench.cdt"; program=("$build/handcpc-run" --no-limit --tape "$out/bench.cdt") ;;
  busy) program=("$build/busy-bench") ;;
  halt|pending|periods|silent|fdc|waits) program=("$build/worst-bench" "$workload") ;;
  z80) program=("$build/z80-bench" "$exerciser") ;;
  *) echo "cost_bench: workload is ready, busy, tape, halt, pending, periods, silent, fdc, waits or z80" >&2; exit 2 ;;
esac
if [ "$workload" = z80 ]; then
  short="${short:-5000000}"; long="${long:-25000000}"
else
  if [ "$workload" = tape ]; then short="${short:-300}"; long="${long:-800}"; else short="${short:-200}"; long="${long:-700}"; fi
fi

# The run's arguments for a length, and its emulated seconds from its line of figures.
run_args() {
  if [ "$workload" = z80 ]; then echo "$1"; else echo "--roms $roms --frames $1"; fi
}
emulated_seconds() {
  if [ "$workload" = z80 ]; then
    sed -n 's/.*t_states=\([0-9]*\).*/\1/p' "$1" | awk '{ print $1 / 4e6 }'
  else
    sed -n 's/.*emulated_s=\([0-9.]*\).*/\1/p' "$1"
  fi
}

# Runs N frames under callgrind; leaves the self cost per source file in $out/N.files and the
# emulated seconds in $out/N.seconds.
measure() {
  local frames="$1"
  valgrind --tool=callgrind --dump-instr=no --callgrind-out-file="$out/$frames.cg" \
    "${program[@]}" $(run_args "$frames") >"$out/$frames.log" 2>"$out/$frames.err" ||
    { echo "cost_bench: the run of $frames failed:" >&2; tail -5 "$out/$frames.err" >&2; exit 1; }
  emulated_seconds "$out/$frames.log" >"$out/$frames.seconds"
  callgrind_annotate --auto=no --threshold=100 --inclusive=no "$out/$frames.cg" 2>/dev/null |
    awk '/^ *[0-9,]+ \(/ && !/PROGRAM TOTALS/ {
           n = $1; gsub(",", "", n)
           rest = $0; sub(/^ *[0-9,]+ \( *[0-9.]+%\) +/, "", rest)
           file = rest; sub(/:.*/, "", file)
           print n, file
         }' >"$out/$frames.files"
}

# The groups the costs are split by.
source "$(dirname "$0")/cost_groups.sh"

measure "$short"
measure "$long"
seconds=$(awk -v a="$(cat "$out/$short.seconds")" -v b="$(cat "$out/$long.seconds")" 'BEGIN { print b - a }')
{ group_of <"$out/$long.files" | awk -F'\t' '{ s[$2] += $1 } END { for (g in s) print g "\t" s[g] }'
  group_of <"$out/$short.files" | awk -F'\t' '{ s[$2] -= $1 } END { for (g in s) print g "\t" s[g] }'
} | awk -F'\t' -v secs="$seconds" -v workload="$workload" '
  { cost[$1] += $2; total += $2 }
  END {
    printf "%s: %.1f M host instructions per emulated second (%.3f emulated s between the runs)\n",
           workload, total / secs / 1e6, secs
    for (g in cost) printf "%d\t  %-30s %7.2f M/s  %5.1f %%\n", cost[g], g, cost[g] / secs / 1e6, 100 * cost[g] / total
  }' | { read -r head; echo "$head"; sort -rn | cut -f2-; }
