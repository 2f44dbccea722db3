#!/bin/sh
# make uninstall after make install into a scratch DESTDIR where part of the
# prefix existed before (one folder of it empty): every installed file and
# every folder the install made is gone, the folders that were there stay.
# The install rewrites the build tree's install_manifest.txt; the one a real
# install left is put back.  Usage: uninstall.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
dir=$(mktemp -d /tmp/uninstall-test-XXXXXX) || exit 1
manifest=$build/install_manifest.txt
[ -e "$manifest" ] && cp "$manifest" "$dir/kept_manifest"
restore() {
  if [ -e "$dir/kept_manifest" ]; then cp "$dir/kept_manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$dir"
}
trap restore EXIT
mkdir -p "$dir/root/opt/suite/share/man" "$dir/root/opt/suite/share/doc/other"
touch "$dir/root/opt/suite/share/doc/other/keep"
(cd "$dir/root" && find . | sort) >"$dir/before"
DESTDIR="$dir/root" cmake --install "$build" --prefix /opt/suite >"$dir/log" 2>&1 || { cat "$dir/log"; exit 1; }
[ -x "$dir/root/opt/suite/bin/benchlog" ] || { echo "FAILED: nothing was installed"; exit 1; }
make --no-print-directory -C "$src" uninstall BUILD_DIR="$build" DESTDIR="$dir/root" >"$dir/log" 2>&1 ||
  { echo "FAILED: make uninstall:"; cat "$dir/log"; exit 1; }
(cd "$dir/root" && find . | sort) >"$dir/after"
if ! diff "$dir/before" "$dir/after"; then
  echo "FAILED: make uninstall left the tree above (> lines), not the one before the install"
  exit 1
fi
echo "uninstall: every file and every folder the install made is gone"
