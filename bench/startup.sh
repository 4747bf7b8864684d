#!/usr/bin/env bash
# The window program as a whole process, from start until its list is complete
# (KARTOLINO_QUIT_WHEN_LISTED=1 ends it there) and until its window is shown, at 1,000, 10,000,
# 100,000 and 1,000,000 contacts, each beside `cat Records.dat > /dev/null` of the same file in the same hyperfine run (warm page
# cache), and the peak memory of one start at each size (/usr/bin/time -v). A first start lists and
# sorts the file; a later one shows the list kept from before and checks it against the file.
# With KARTOLINO_BEFORE set to another build's kartolino (say, of the commit before a change), first
# starts of that one and of this one follow each other in turn, ten pairs (five at 1,000,000), and
# each pair's wall times and peak memory are printed: where the machine's load drifts, runs taken
# in turn compare fairly where two blocks of runs do not.
# Usage: bench/startup.sh [build dir] [counts…]   (the files go to a folder under /tmp, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000 1000000)
program=$(realpath "$build/src/app/kartolino")
work=$(mktemp -d /tmp/kartolino-startup.XXXXXX)
trap 'rm -rf "$work"' EXIT

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export LC_ALL=de_DE.UTF-8
export KARTOLINO_QUIT_WHEN_LISTED=1
unset KARTOLINO_CODEPAGE

for count in "${counts[@]}"; do
  folder=$work/$count
  mkdir -p "$folder"
  # The program keeps its data beside itself: a copy of it in the folder.
  cp "$program" "$folder/kartolino"
  python3 bench/cli_make_records.py "$folder/Records.dat" "$count"
  echo "== $count contacts, $(stat -c %s "$folder/Records.dat") bytes"
  # Each run has a lock folder of its own: the single-instance lock lives there.
  export XDG_RUNTIME_DIR=$folder
  # The list kept between starts goes to the cache folder: "first start" has none (it lists and
  # sorts the file, and keeps the list), "later start" shows the kept one and checks it.
  export XDG_CACHE_HOME=$folder/cache
  # Also until the window is shown (KARTOLINO_QUIT_WHEN_SHOWN), whether the list is complete or not.
  hyperfine --shell=none --warmup 1 --runs "$([ "$count" -ge 1000000 ] && echo 5 || echo 10)" \
    -p true -p "rm -rf $folder/cache" -p true -p true \
    -n cat "cat $folder/Records.dat" -n "first start" "$folder/kartolino" \
    -n "later start" "$folder/kartolino" -n "window shown" "env KARTOLINO_QUIT_WHEN_SHOWN=1 $folder/kartolino"
  rm -rf "$folder/cache"
  echo "first start:"
  /usr/bin/time -v "$folder/kartolino" 2> "$folder/time.txt" > /dev/null
  grep -E "Maximum resident set size|Elapsed" "$folder/time.txt"
  echo "later start:"
  /usr/bin/time -v "$folder/kartolino" 2> "$folder/time.txt" > /dev/null
  grep -E "Maximum resident set size|Elapsed" "$folder/time.txt"
  if [ -n "${KARTOLINO_BEFORE:-}" ]; then
    cp "$KARTOLINO_BEFORE" "$folder/kartolino-before"
    echo "first starts in turn (wall s, peak KB): before | after"
    for _ in $(seq "$([ "$count" -ge 1000000 ] && echo 5 || echo 10)"); do
      line=""
      for which in kartolino-before kartolino; do
        rm -rf "$folder/cache"
        line+=$(/usr/bin/time -f "%e s %M KB" "$folder/$which" 2>&1 >/dev/null | tail -1)" | "
      done
      echo "  ${line% | }"
    done
  fi
  rm -rf "$folder"
done
