#!/bin/sh
# shot.sh URL OUT.png WIDTH HEIGHT [dark]
url=$1 out=$2 w=$3 h=$4 mode=$5
prof=$(mktemp -d /tmp/pages-chrome-XXXXXX)
extra=""
[ "$mode" = dark ] && extra="--force-dark-mode --blink-settings=preferredColorScheme=0"
timeout 60 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --no-sandbox --user-data-dir=$prof --hide-scrollbars \
  --window-size=$w,$h --virtual-time-budget=3000 $extra --screenshot=$out "$url" >/dev/null 2>&1
rm -rf $prof
