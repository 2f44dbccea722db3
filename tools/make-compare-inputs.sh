#!/bin/sh
# Makes COUNT input directories node0001 ... for a many-input benchlog
# compare from the fixture machine's four results files: each directory
# holds Whets.txt, Hoplog.txt, Strider.txt and DUZIdid.txt with every block
# repeated REPEATS times, every figure scaled by a random factor of 0.95 to
# 1.0 per run and per node, and every SLOW-th node 30 % slower.  Figures only
# shrink, so they keep their column widths; zeros stay zero.
# Usage: make-compare-inputs.sh FIXTURE_DIR OUT_DIR COUNT [REPEATS [SLOW]]
set -e
fixtures=$1
out=$2
count=$3
repeats=${4:-3}
slow=${5:-100}
mkdir -p "$out"
awk -v out="$out" -v count="$count" -v repeats="$repeats" -v slow="$slow" '
  # scaled(line, f): the line with its table figures times f.  Table
  # figures are the run of numbers that ends a line; not the size that
  # starts a line of numbers only (the Kbytes column of the bus speed
  # tables, 7 or 8 numbers) and not the number after "Thread".
  function scaled(line, f,    n, i, tok, tail, first, res, rest, k, w) {
    n = split(line, tok, " ")
    tail = 0
    for (i = n; i >= 1 && tok[i] ~ /^[0-9]+$/; i--) tail++
    if (tail < 3) return line
    first = n - tail + 1
    if (first == 1 && n <= 8) first = 2
    if (first > 1 && tok[first - 1] == "Thread") first++
    res = ""
    rest = line
    k = 0
    while (match(rest, /[^ ]+/)) {
      k++
      res = res substr(rest, 1, RSTART - 1)
      w = substr(rest, RSTART, RLENGTH)
      if (k >= first) w = sprintf("%" RLENGTH "d", int(w * f * (0.95 + 0.05 * rand()) + 0.5))
      res = res w
      rest = substr(rest, RSTART + RLENGTH)
    }
    return res rest
  }
  { text[FILENAME] = text[FILENAME] $0 "\n" }
  END {
    srand(1)
    nfiles = split("Whets.txt Hoplog.txt Strider.txt DUZIdid.txt", names, " ")
    for (node = 1; node <= count; node++) {
      dir = sprintf("%s/node%04d", out, node)
      system("mkdir -p \"" dir "\"")
      node_f = (node % slow == 0) ? 0.7 : 1.0
      for (i = 1; i <= nfiles; i++) {
        path = dir "/" names[i]
        src = FIXTURES "/" names[i]
        nl = split(text[src], lines, "\n")
        for (r = 1; r <= repeats; r++)
          for (j = 1; j < nl; j++) print scaled(lines[j], node_f) > path
        close(path)
      }
    }
  }' FIXTURES="$fixtures" "$fixtures/Whets.txt" "$fixtures/Hoplog.txt" "$fixtures/Strider.txt" "$fixtures/DUZIdid.txt"
