#!/usr/bin/env bash
# Builds the Debian package tnvclock_VERSION_ARCH.deb from the same install rules as
# scripts/install.sh, for /usr: the program, tnvdb, the menu entry, the icons, the
# AppStream metainfo, the manual pages and the licence. Its dependencies are worked out
# from the binaries (dpkg-shlibdeps). Install it with  sudo apt install ./tnvclock_*.deb
# Usage: scripts/package.sh [--build DIR] [--out DIR]  (defaults: build/package, the clone's folder)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

pkgbuild="$build/package"
out="$top"
while [ $# -gt 0 ]; do
  case "$1" in
  --build) [ $# -ge 2 ] || { echo "package.sh: --build needs a folder" >&2; exit 2; }; pkgbuild=$2; shift 2 ;;
  --out) [ $# -ge 2 ] || { echo "package.sh: --out needs a folder" >&2; exit 2; }; out=$2; shift 2 ;;
  -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "package.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

need_packages "building the Debian package" build package
note_without_access
# Debian's hardening flags, all of them (stack protector, fortified functions, read-only
# relocations bound at start).
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
configure_build "$pkgbuild" -DBUILD_TESTING=OFF -DTNV_RECORDS=user-data -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$pkgbuild" -j "$jobs"
rm -rf "$pkgbuild/cpack"
(cd "$pkgbuild" && cpack -G DEB -B "$pkgbuild/cpack" >"$pkgbuild/cpack.log" 2>&1) ||
  { cat "$pkgbuild/cpack.log" >&2; echo "The package could not be made; see the messages above." >&2; exit 1; }
deb=$(ls "$pkgbuild"/cpack/tnvclock_*.deb)
mkdir -p "$out"
mv -f "$deb" "$out/"
deb="$(cd "$out" && pwd)/$(basename "$deb")"

echo "Made $deb ($(du -k "$deb" | cut -f1) KB)"
dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /'
echo "Install it with:  sudo apt install $deb"
