#!/bin/sh
# history sample: 12 days, 3 repeats a day, the last 4 days 30 % slower
set -e
fx=/work/wt/pages/tests/fixtures/benchlog/machineA
rm -rf hist && mkdir hist
for d in 01 02 03 04 05 06 07 08 09 10 11 12; do
  slow=1000; case $d in 09|10|11|12) slow=1;; esac
  sh /work/wt/pages/tools/make-compare-inputs.sh $fx hist/d$d 1 3 $slow >/dev/null
  for f in hist/d$d/node0001/*.txt; do
    sed -i "s/Tue Dec 22 18:22:\([0-9][0-9]\) 2026/Tue Dec $d 03:22:\1 2026/; s/Tue Dec 22 18:2\([0-9]\):\([0-9][0-9]\) 2026/Tue Dec $d 03:2\1:\2 2026/" $f
  done
done
