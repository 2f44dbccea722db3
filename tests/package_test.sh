#!/bin/sh
# make deb's two packages: built from this tree, lintian reports no error
# (warnings and notes are printed), each holds its word size's programs,
# the two share no path but the copyright and changelog that Debian asks
# of both (byte for byte, as Multi-Arch: same requires), and Depends was
# computed (libc6 and the X client libraries the windowed programs link);
# the amd64 one installs benchlog serve's systemd unit, which
# systemd-analyze verify passes; and the suite command runs from the
# unpacked amd64 package alone.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -e
src=$1
build=$2
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (make test-deps installs lintian and dpkg-dev)"; exit 1; }
done
work=$(mktemp -d /tmp/package-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

sh "$src/tools/make-deb" "$build" "$work/deb"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
amd64="$work/deb/cpumembench_${version}_amd64.deb"
i386="$work/deb/cpumembench_${version}_i386.deb"
[ -f "$amd64" ] && [ -f "$i386" ] || fail "make-deb did not write both packages"

lintian "$amd64" "$i386" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi

field() { dpkg-deb -f "$1" "$2"; }
for deb in "$amd64" "$i386"; do
  arch=$(field "$deb" Architecture)
  [ "$(field "$deb" Package)" = cpumembench ] || fail "$deb: Package is not cpumembench"
  [ "$(field "$deb" Version)" = "$version" ] || fail "$deb: Version is not $version"
  [ "$(field "$deb" Multi-Arch)" = same ] || fail "$deb: not Multi-Arch: same"
  depends=$(field "$deb" Depends)
  echo "$arch Depends: $depends"
  for lib in libc6 libstdc++6 libx11-6 libxft2; do
    echo "$depends" | grep -q "\\b$lib\\b" || fail "$arch: Depends lacks $lib"
  done
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | sort >"$work/$arch.paths"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/$arch.files"
done

# Which programs went where: /usr/bin links into the architecture's own
# directory, where the ELF files of that word size are.
expect_programs() {  # ARCH TRIPLET ELF-CLASS PROGRAM...
  arch=$1 triplet=$2 class=$3
  shift 3
  { printf '/usr/bin/%s\n' "$@"; [ "$arch" = amd64 ] && echo /usr/bin/cpumembench; } | sort >"$work/want"
  grep '^/usr/bin/' "$work/$arch.files" >"$work/have" || true
  diff "$work/want" "$work/have" || fail "$arch: /usr/bin differs from the list"
  mkdir -p "$work/x-$arch"
  dpkg-deb -x "$work/deb/cpumembench_${version}_$arch.deb" "$work/x-$arch"
  for p in "$@"; do
    [ "$(readlink "$work/x-$arch/usr/bin/$p")" = "../lib/$triplet/cpumembench/$p" ] || fail "$arch: /usr/bin/$p is not a link into /usr/lib/$triplet"
    file -L "$work/x-$arch/usr/bin/$p" | grep -q "$class" || fail "$arch: $p is not $class"
    [ -f "$work/x-$arch/usr/share/man/man1/$p.1.gz" ] || fail "$arch: no man page for $p"
  done
}
expect_programs amd64 x86_64-linux-gnu "ELF 64-bit" addspeed64 benchlog hopscan64 strider64 whetstone64
expect_programs i386 i386-linux-gnu "ELF 32-bit" addspeed32 hopscan32 strider32 sysreport whetstone32

# The suite command from the package alone, without the source tree: a
# short strider64 run into a folder it names, with the report, and the
# build record in the environment record.
pkg=$work/x-amd64/usr
out=$(PROGRAMS=strider64 OPTIONS_strider64="S 1 T 1 M 1 P 1" SUITE_STATE_DIR="$work/state" \
  "$pkg/bin/cpumembench" run "$work/from-deb" 2>&1) || { echo "$out"; fail "cpumembench run from the package failed"; }
echo "$out" | grep -q "^Results go to $work/from-deb$" || fail "cpumembench does not name its results folder: $out"
for f in Strider.txt run.json env.json report.html; do
  [ -s "$work/from-deb/$f" ] || fail "cpumembench run from the package wrote no $f"
done
grep -q '"compiler":"GNU' "$work/from-deb/env.json" || fail "env.json lacks the build's compiler: $(cat "$work/from-deb/env.json")"
built_from=$(sed -n 's/^suite_commit=//p' "$build/share/cpumembench/build-info")
grep -q "\"commit\":\"$built_from\"" "$work/from-deb/run.json" ||
  fail "run.json does not name the commit the package was built from ($built_from): $(cat "$work/from-deb/run.json")"
[ -f "$pkg/share/man/man1/cpumembench.1.gz" ] && [ -f "$pkg/share/bash-completion/completions/cpumembench" ] ||
  fail "amd64: no man page or completion for cpumembench"

# The service's unit: systemd-analyze verify finds no fault in it (nor a
# warning) with the package's files as the root, so its programs resolve.
unit=/lib/systemd/system/benchlog-serve.service
[ -f "$work/x-amd64$unit" ] || fail "amd64: no $unit"
if command -v systemd-analyze >/dev/null; then
  cp -an /lib/systemd/system/. "$work/x-amd64/lib/systemd/system/"
  systemd-analyze verify --man=no --root="$work/x-amd64" "$unit" >"$work/verify.txt" 2>&1 || { cat "$work/verify.txt"; fail "systemd-analyze verify: $unit"; }
  [ ! -s "$work/verify.txt" ] || { cat "$work/verify.txt"; fail "systemd-analyze verify warns of $unit"; }
  echo "systemd-analyze verify: $unit passes"
else
  fail "systemd-analyze is missing (package systemd)"
fi

# Shared paths: directories, and the two doc files, identical in both.
comm -12 "$work/amd64.files" "$work/i386.files" >"$work/shared"
printf '/usr/share/doc/cpumembench/changelog.gz\n/usr/share/doc/cpumembench/copyright\n' >"$work/want"
diff "$work/want" "$work/shared" || fail "the packages share other files"
for f in $(cat "$work/shared"); do
  cmp "$work/x-amd64$f" "$work/x-i386$f" || fail "$f differs between the packages"
done
echo "PASS"
