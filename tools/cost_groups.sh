# The chip (or part of the program) a source file's cost belongs to, for tools/cost_bench.sh and
# tools/mips_cost.sh: reads "COUNT FILE" lines, writes "COUNT<TAB>GROUP".
group_of() {
  awk '{
    f = $2; g = "other (libraries, start-up)"
    if (f ~ /machine\/z80/) g = "Z80"
    else if (f ~ /machine\/crtc/) g = "CRTC and video timing"
    else if (f ~ /machine\/renderer/) g = "renderer"
    else if (f ~ /machine\/gate_array/) g = "gate array"
    else if (f ~ /machine\/psg/) g = "PSG"
    else if (f ~ /machine\/fdc/) g = "FDC"
    else if (f ~ /machine\/memory/) g = "memory"
    else if (f ~ /machine\//) g = "machine, other"
    else if (f ~ /host\/audio/) g = "host: audio"
    else if (f ~ /host\//) g = "host: other"
    else if (f ~ /(session|app|menu|media|base)\//) g = "session, menus, app"
    print $1 "\t" g
  }'
}
