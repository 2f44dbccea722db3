#!/bin/sh
# Makes a large results file of real blocks for benchlog's speed and memory
# figures: the fixture blocks of every program, repeated until the file
# holds at least MB megabytes (default 200, about 85,000 blocks).
# Usage: make-big-results.sh OUT [MB]
set -e
out=$1
mb=${2:-200}
[ -n "$out" ] || { echo "usage: $0 OUT [MB]" >&2; exit 2; }
fx=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/benchlog
round=$out.round
# One round: the short blocks four times, the full hopscan32 run once.
: > "$round"
for k in 1 2 3 4; do
  cat "$fx/machineA/Whets.txt" "$fx/whets32.txt" "$fx/machineA/Strider.txt" "$fx/machineB/Strider.txt" \
      "$fx/strider_small.txt" "$fx/handmade/Strider.txt" "$fx/machineA/DUZIdid.txt" \
      "$fx/handmade/DUZIdid.txt" >> "$round"
done
cat "$fx/hoplog32.txt" >> "$round"
# Doubling, then whole rounds until the size is reached.
cp "$round" "$out"
target=$((mb * 1000000))
while [ $(( $(wc -c < "$out") * 2 )) -le "$target" ]; do
  cat "$out" "$out" > "$out.2"
  mv "$out.2" "$out"
done
while [ "$(wc -c < "$out")" -lt "$target" ]; do cat "$round" >> "$out"; done
rm -f "$round"
