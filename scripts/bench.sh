#!/usr/bin/env bash
# Runs every benchmark and ends with one block of figures: the probe's body
# rate over its receive pattern's limit and over curl's, CPU seconds per GiB
# and the probe's peak memory on the large body, the report
# exchange's wall and CPU time, the shell's start-up time and memory (PSS)
# over surf's, ReadLn's time per byte at 1 KiB and at 16 KiB lines, and the
# shell's memory after 2,000 opened and closed messages over its memory after
# 200, with a leaking page's peak under the memory ceiling.
#
# Usage: bench.sh [--quick] [--webkit-settings]
#   --quick            a smoke run: 256 MiB body, fewer rounds (not figures to quote)
#   --webkit-settings  also measures the shell with each WebKit setting variant
#
# Builds with the bench preset into build/bench (QUORVEL_BUILD_PREFIX goes
# before "bench"). Run it on an otherwise idle machine: on a loaded one the
# figures vary by a factor of two or more.
set -euo pipefail
cd "$(dirname "$0")/.."

mib=2048 body_runs=5 exchanges=200 runs=7 readln_mib=8 settings=0 soak_rounds=2000
for arg in "$@"; do
  case $arg in
    --quick) mib=256 body_runs=3 exchanges=50 runs=3 readln_mib=2 soak_rounds=400 ;;
    --webkit-settings) settings=1 ;;
    *) echo "usage: bench.sh [--quick] [--webkit-settings]" >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j2
bin=build/${QUORVEL_BUILD_PREFIX:-}bench/bench
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== HTTP body throughput: the probe beside its receive pattern and curl, ${mib} MiB from nginx on loopback"
"$bin/http_throughput" "$mib" --runs "$body_runs" | tee "$out/throughput"
echo "== Report exchange"
"$bin/report_exchange" "$exchanges" | tee "$out/report"
echo "== ReadLn, one byte at a time"
"$bin/readln_per_byte" "$readln_mib" | tee "$out/readln"
echo "== The shell beside surf"
python3 bench/shell/shell_startup.py --shell "$bin/quorvel-bench-shell" --runs "$runs" --first-run | tee "$out/shell"
echo "== The shell over ${soak_rounds} messages, then a leaking page"
python3 bench/shell/soak.py --shell "$bin/quorvel-bench-shell" --rounds "$soak_rounds" | tee "$out/soak"
if ((settings)); then
  echo "== WebKit settings (the shell's copy in bench/shell, one setting at a time, then all)"
  all=cache=document-viewer,hw=never,dns=off,pagecache=off
  python3 bench/shell/shell_startup.py --no-surf --runs "$runs" \
    --shell "$bin/quorvel-bench-shell" --variant-shell "$bin/quorvel-bench-variant" \
    --variant "as shipped (copy)=-" --variant "cache document-viewer=cache=document-viewer" \
    --variant "hw accel never=hw=never" --variant "dns prefetch off=dns=off" \
    --variant "page cache off=pagecache=off" --variant "all four=$all" | tee "$out/settings"
fi

python3 - "$out" <<'EOF'
import os, platform, re, statistics, sys
out = sys.argv[1]

def read(name):
    path = os.path.join(out, name)
    return open(path).read() if os.path.exists(path) else ""

def values(text):
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"^(\w+) (-?[\d.]+)\s*$", text, re.M)}

def first(path, pattern, default="?"):
    try:
        m = re.search(pattern, open(path).read(), re.M)
        return m.group(1).strip() if m else default
    except OSError:
        return default

throughput, report, readln, shell = (values(read(n)) for n in ("throughput", "report", "readln", "shell"))
soak = values(read("soak"))

memory = int(first("/proc/meminfo", r"^MemTotal:\s+(\d+)", "0")) / 1024 / 1024
print()
print("== Figures: %d x %s, %.0f GiB RAM, kernel %s, Debian %s" % (
    os.cpu_count(), first("/proc/cpuinfo", r"^model name\s*:\s*(.*)$"), memory, platform.release(),
    first("/etc/debian_version", r"(.*)")))
if "probe_over_pattern" in throughput and "probe_over_curl" in throughput:
    print("probe body rate over its pattern's %.2f  (probe %.0f MB/s, receive pattern %.0f MB/s; goal >= 0.9)" % (
        throughput["probe_over_pattern"], throughput["probe_mb_s"], throughput["pattern_mb_s"]))
    print("  and over curl's                  %.2f  (curl %.0f MB/s; goal >= 0.85)" % (
        throughput["probe_over_curl"], throughput["curl_mb_s"]))
    print("CPU seconds per GiB                probe %.3f s, receive pattern %.3f s, curl %.3f s" % (
        throughput["probe_cpu_s_per_gib"], throughput["pattern_cpu_s_per_gib"], throughput["curl_cpu_s_per_gib"]))
    print("probe peak memory above its start  %.0f KiB (goal < 1024 KiB)" % throughput["probe_peak_kib_above_start"])
else:
    print("probe body rate                    not measured (see the throughput output above)")
if "report_wall_ms" in report:
    print("report exchange, median            wall %.1f ms, CPU %.2f ms" % (report["report_wall_ms"], report["report_cpu_ms"]))
if "startup_ratio_over_surf" in shell:
    print("shell start-up over surf's         %.2f  (quorvel %.0f ms, surf %.0f ms; goal <= 1.0)" % (
        shell["startup_ratio_over_surf"], shell["quorvel_startup_ms"], shell["surf_startup_ms"]))
    if "first_run_startup_ratio_over_surf" in shell:
        print("  first run, with the install report %.2f  (quorvel %.0f ms)" % (
            shell["first_run_startup_ratio_over_surf"], shell["quorvel_first_run_startup_ms"]))
    print("shell PSS over surf's              %.2f  (quorvel %.1f MiB, surf %.1f MiB; goal <= 1.0)" % (
        shell["pss_ratio_over_surf"], shell["quorvel_pss_mib"], shell["surf_pss_mib"]))
if "readln_ns_per_byte_1k" in readln:
    print("ReadLn time per byte (CPU)         1 KiB %.1f ns, 16 KiB %.1f ns, ratio %.2f (goal within 2)" % (
        readln["readln_ns_per_byte_1k"], readln["readln_ns_per_byte_16k"], readln["readln_ratio_16k_over_1k"]))
if "soak_pss_ratio_last_over_first" in soak:
    rounds = [int(k.rsplit("_", 1)[1]) for k in soak if k.startswith("soak_pss_mib_round_")]
    print("shell PSS, round %d over round %d  %.3f  (%.1f MiB, %.1f MiB; goal within 1.10)" % (
        max(rounds), min(rounds), soak["soak_pss_ratio_last_over_first"],
        soak["soak_pss_mib_round_%d" % max(rounds)], soak["soak_pss_mib_round_%d" % min(rounds)]))
if "leak_peak_web_pss_mib" in soak:
    print("leaking page, web process peak    %.0f MiB, ended %d times in 30 s" % (
        soak["leak_peak_web_pss_mib"], soak["leak_ends"]))
EOF
