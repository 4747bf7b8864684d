#!/usr/bin/env bash
# kartolino-cli as a whole process on 100,000 contacts, beside `cat` of the same file in the same
# run: start-up, reading and sorting the names, writing them out. Also the search in all fields.
# Uses hyperfine when it is installed, else a loop timed with `date +%s%N`.
# Usage: bench/cli_startup.sh [build dir] [count]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-100000}
cli=$(realpath "$build/src/cli/kartolino-cli")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 bench/cli_make_records.py "$work/Records.dat" "$count"
echo "Records.dat: $count contacts, $(stat -c %s "$work/Records.dat") bytes"
# The collation of a German user, as the window would sort.
export LC_ALL=de_DE.UTF-8
export XDG_RUNTIME_DIR=$work
unset KARTOLINO_CODEPAGE

commands=(
  "cat $work/Records.dat"
  "$cli list --data $work"
  "$cli list --json --data $work"
  "$cli search --all-fields 12345 --data $work"
)
for c in "${commands[@]}"; do
  $c > /dev/null || { echo "failed: $c" >&2; exit 1; }
done

if command -v hyperfine > /dev/null; then
  hyperfine --shell=none --warmup 2 --runs 15 "${commands[@]}"
  exit 0
fi

runs=15
for c in "${commands[@]}"; do
  $c > /dev/null
  best=
  total=0
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    $c > /dev/null
    took=$(( $(date +%s%N) - start ))
    total=$(( total + took ))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  printf '%-60s mean %7.1f ms  min %7.1f ms\n' "$c" "$(awk "BEGIN{print $total / $runs / 1000000}")" \
    "$(awk "BEGIN{print $best / 1000000}")"
done
