#!/usr/bin/env bash
# MIPS instructions per emulated second, and their split by chip, of the console's processor:
# the mipsel build's program run under qemu's user-mode emulator, which logs every translated
# block (-d in_asm) and every execution of one (-d exec, nochain so that none goes unlogged). The
# count of a run is the sum over the blocks executed of their instructions; two run lengths give
# the figure per emulated second (the start-up and the end cancel out in the difference):
#   tools/mips_cost.sh BUILD_DIR WORKLOAD [SHORT LONG]
# BUILD_DIR is a mipsel build (cmake/mipsel-linux-gnu.cmake, Release, best with -g so that the
# split can name the source files); WORKLOAD and the lengths as tools/cost_bench.sh takes them
# (ready, busy, tape, halt, pending, periods, silent, fdc, waits; frames, default 50 and 150).
# The log is read as qemu writes it (through a pipe), never stored. The first figure is the
# machine's (the chips and the renderer); the second adds the host's lines, which under qemu are
# not the console's: the sound device's thread runs on the host's clock, far slower here than the
# emulation, and so does the start-up's wait for it.
set -euo pipefail
build="$(cd "$1" && pwd)"
workload="$2"
short="${3:-50}"
long="${4:-150}"
here="$(cd "$(dirname "$0")/.." && pwd)"
roms="${CPC_TEST_ROMS:-$here/../shared/roms}"
sysroot="${HANDCPC_MIPSEL_SYSROOT:-/opt/handcpc-mipsel}"
libc=/usr/mipsel-linux-gnu
out="$(mktemp -d /tmp/mips-cost-XXXXXX)"
trap 'rm -rf "$out"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
libraries="$libc/lib:$sysroot/usr/lib/mipsel-linux-gnu:$sysroot/lib/mipsel-linux-gnu:$sysroot/usr/lib/mipsel-linux-gnu/pulseaudio"

case "$workload" in
  ready) binary="$build/handcpc-run"; args=(--no-limit) ;;
  tape)
    # The cost benchmark's tape, written by its own maker.
    bash "$here/tools/cost_bench.sh" --write-tape "$out/bench.cdt"
    binary="$build/handcpc-run"; args=(--no-limit --tape "$out/bench.cdt") ;;
  busy) binary="$build/busy-bench"; args=() ;;
  halt|pending|periods|silent|fdc|waits) binary="$build/worst-bench"; args=("$workload") ;;
  *) echo "mips_cost: workload is ready, busy, tape, halt, pending, periods, silent, fdc or waits" >&2; exit 2 ;;
esac

# Reads qemu's log on stdin; writes "address count" for every guest instruction executed and, on
# the last line, "main ADDRESS" (where the program's main was run, for its load address).
count_log() {
  python3 -c '
import sys
blocks = {}      # host block -> guest addresses of its instructions
counts = {}      # host block -> executions
pending = None   # the block just translated, before its first execution names its host block
main_at = None
for line in sys.stdin:
    c = line[0]
    if c == "T":  # Trace 0: 0xHOST [..../GUESTPC/....]
        host = line.split(None, 3)[2]
        n = counts.get(host)
        if n is None:
            if pending is not None:
                blocks[host] = pending
                pending = None
            counts[host] = 1
        else:
            counts[host] = n + 1
    elif c == "0" and line.startswith("0x"):
        if pending is not None:
            pending.append(int(line[2:line.index(":")], 16))
    elif c == "I" and line.startswith("IN:"):
        pending = []
        if main_at is None and line.strip() == "IN: main":
            main_at = True
    elif main_at is True and pending is not None and pending:
        main_at = pending[0]
per_address = {}
for host, n in counts.items():
    for a in blocks.get(host, ()):
        per_address[a] = per_address.get(a, 0) + n
for a, n in per_address.items():
    print("%x %d" % (a, n))
print("main %x" % (main_at if isinstance(main_at, int) else 0))
'
}

# Runs N frames under qemu; leaves the instruction count per source file in $out/N.files and the
# emulated seconds in $out/N.seconds.
measure() {
  local frames="$1"
  qemu-mipsel -L "$libc" -E "LD_LIBRARY_PATH=$libraries" -d in_asm,exec,nochain -D /dev/stderr \
    "$binary" "${args[@]}" --roms "$roms" --frames "$frames" 2>&1 >"$out/$frames.log" | count_log >"$out/$frames.counts"
  sed -n 's/.*emulated_s=\([0-9.]*\).*/\1/p' "$out/$frames.log" >"$out/$frames.seconds"
  [ -s "$out/$frames.seconds" ] || { echo "mips_cost: the run of $frames failed" >&2; exit 1; }
  # Guest addresses inside the program, less its load address, to source files.
  local main_file text_end
  main_file=$(mipsel-linux-gnu-nm "$binary" | awk '$3 == "main" { print $1 }')
  text_end=$(mipsel-linux-gnu-size -A "$binary" | awk '$1 == ".text" { print $2 + $3 }')
  python3 -c '
import sys
main_file, text_end = int(sys.argv[1], 16), int(sys.argv[2])
rows = [line.split() for line in open(sys.argv[3])]
bias = int(rows[-1][1], 16) - main_file
other = 0
for a, n in rows[:-1]:
    a = int(a, 16) - bias
    if 0 <= a < text_end: print("%x %s" % (a, n))
    else: other += int(n)
print("other", other)
' "$main_file" "$text_end" "$out/$frames.counts" >"$out/$frames.inside"
  grep -v '^other' "$out/$frames.inside" | cut -d' ' -f1 | mipsel-linux-gnu-addr2line -e "$binary" >"$out/$frames.lines"
  paste -d' ' <(grep -v '^other' "$out/$frames.inside" | cut -d' ' -f2) <(sed 's/:.*//' "$out/$frames.lines") \
    >"$out/$frames.files"
  grep '^other' "$out/$frames.inside" | awk '{ print $2, "(libraries)" }' >>"$out/$frames.files"
}

measure "$short"
measure "$long"
seconds=$(awk -v a="$(cat "$out/$short.seconds")" -v b="$(cat "$out/$long.seconds")" 'BEGIN { print b - a }')
# The groups the costs are split by.
source "$(dirname "$0")/cost_groups.sh"
{ group_of <"$out/$long.files" | awk -F'\t' '{ s[$2] += $1 } END { for (g in s) print g "\t" s[g] }'
  group_of <"$out/$short.files" | awk -F'\t' '{ s[$2] -= $1 } END { for (g in s) print g "\t" s[g] }'
} | awk -F'\t' -v secs="$seconds" -v workload="$workload" '
  { cost[$1] += $2; total += $2; if ($1 !~ /^(host|session|other)/) machine += $2 }
  END {
    printf "%s: %.1f M MIPS instructions per emulated second in the machine, %.1f M in all (%.3f emulated s between the runs)\n",
           workload, machine / secs / 1e6, total / secs / 1e6, secs
    for (g in cost) printf "%d\t  %-30s %7.2f M/s  %5.1f %%\n", cost[g], g, cost[g] / secs / 1e6, 100 * cost[g] / total
  }' | { read -r head; echo "$head"; sort -rn | cut -f2-; }
