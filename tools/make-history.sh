#!/bin/sh
# Makes the history of one machine for benchlog changes' speed figures: RUNS
# full runs (whetstone64, hopscan64 with its runtime tables, strider64,
# addspeed64; the recorded fixture blocks, about 2,700 figures a run), one
# hour apart, every figure of three or more digits moved by up to +-5 %
# (seeded), and strider64's 16380 and 131070 KB rows 25 % lower from run
# RUNS*3/5 on.  Writes Whets.txt, Hoplog.txt, Strider.txt and DUZIdid.txt
# in DIR.  Usage: make-history.sh DIR [RUNS]
set -e
dir=$1
runs=${2:-100}
[ -n "$dir" ] || { echo "usage: $0 DIR [RUNS]" >&2; exit 2; }
fx=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/benchlog
mkdir -p "$dir"
# name FILE FIRST LAST: one block of FILE (lines FIRST to LAST) RUNS times.
history_of() {
  sed -n "$3,$4p" "$2" | awk -v runs="$runs" -v strider="$([ "$1" = Strider.txt ] && echo 1)" '
    { block[++n] = $0 }
    # s with every number of three or more digits after the first field
    # times step and its own noise, right-aligned in the room it had.
    function moved(s, step,   out, pre, tok, lead, v, dec, w) {
      out = ""
      lead = 1
      while (match(s, /[0-9]+(\.[0-9]+)?/)) {
        pre = substr(s, 1, RSTART - 1)
        tok = substr(s, RSTART, RLENGTH)
        s = substr(s, RSTART + RLENGTH)
        if (lead || length(tok) < 3) {
          out = out pre tok
        } else {
          match(pre, / *$/)
          w = RLENGTH + length(tok)
          out = out substr(pre, 1, length(pre) - RLENGTH)
          dec = index(tok, ".") ? length(tok) - index(tok, ".") : 0
          out = out sprintf("%" w "." dec "f", tok * step * (1 + 0.1 * (rand() - 0.5)))
        }
        lead = 0
      }
      return out s
    }
    END {
      srand(7)
      for (r = 0; r < runs; r++) {
        day = 1 + int(r / 24)
        hour = r % 24
        date = sprintf("Dec %02d %02d:00:00 2026", day, hour)
        for (i = 1; i <= n; i++) {
          line = block[i]
          gsub(/Dec [0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] 2026/, date, line)
          if (line !~ /[,:]|KB|MB|Version|Ver\./ && line ~ /[0-9][0-9][0-9] *$/) {
            split(line, w, " ")
            f = 1
            if (strider && r >= int(runs * 3 / 5) && w[1] + 0 >= 16380) f *= 0.75
            line = moved(line, f)
          }
          print line
        }
      }
    }' >"$dir/$1"
}
history_of Whets.txt "$fx/machineA/Whets.txt" 1 56
history_of Hoplog.txt "$fx/machineA/Hoplog.txt" 1 324
history_of Strider.txt "$fx/strider64_full.txt" 1 100000
history_of DUZIdid.txt "$fx/machineA/DUZIdid.txt" 1 65
