#!/usr/bin/env bash
# What the Windows build, its Wine smoke test and the release packages need: the MinGW-w64
# compilers (posix threads), Wine, zlib for MinGW, the packaging tools (and systemd for
# systemd-analyze, adduser for the package's user), and OpenSSL and libxlsxwriter cross-built from
# Debian's own sources of the versions the Linux build uses. The cross-built libraries are kept
# outside the clone, in VETRA_MINGW_CACHE (default ~/.cache/vetra-mingw), one folder per version,
# and built only once.
# Prints the prefix that holds them as its last line.
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev
  zip lintian curl systemd adduser)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
apt_get() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# Keyed by the versions the Linux build links, so the cache is built once per version.
cache=${VETRA_MINGW_CACHE:-$HOME/.cache/vetra-mingw}
ssl_installed=$(dpkg-query -W -f='${source:Version}' libssl-dev)
lxw_installed=$(dpkg-query -W -f='${source:Version}' libxlsxwriter-dev)
prefix="$cache/openssl-$ssl_installed+xlsxwriter-$lxw_installed"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

src_list=/etc/apt/sources.list.d/vetra-deb-src.sources
src_list_old=/etc/apt/sources.list.d/vetra-deb-src.list
if [ ! -f "$src_list" ] && [ ! -f "$src_list_old" ]; then
  # Every Debian archive the machine installs from, once more as a source archive.
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -q 'debian' "$f" || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    "${sudo_cmd[@]}" install -m 0644 "$tmp" "$src_list"
  else
    grep -hE '^deb\s.*debian' /etc/apt/sources.list | sed 's/^deb\s/deb-src /' >"$tmp" || true
    "${sudo_cmd[@]}" install -m 0644 "$tmp" "$src_list_old"
  fi
  rm -f "$tmp"
  apt_get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The installed version's source; when the archive no longer serves it, the newest one it does
# (the version a fresh machine installs).
fetch_source() {
  local source=$1 installed=$2 v
  for v in "$installed" $(apt-cache showsrc "$source" | sed -n 's/^Version: //p' | sort -rV); do
    if (cd "$work" && apt-get source -qq "$source=$v" >/dev/null 2>&1); then
      echo "$source $v" >>"$work/versions"
      return 0
    fi
    rm -rf "$work/$source"-[0-9]*
  done
  echo "no source package of $source could be fetched" >&2
  return 1
}
mkdir -p "$prefix"
jobs=$(nproc)
toolchain=$(cd "$(dirname "$0")/../cmake" && pwd)/mingw-w64.cmake

# Each library once: a step that was interrupted is done again from the start.
if [ ! -f "$prefix/.openssl" ]; then
fetch_source openssl "$ssl_installed"
start=$(date +%s)
(
  cd "$work"/openssl-*/
  ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix no-shared no-tests \
    --prefix="$prefix" --libdir=lib >/dev/null
  make -s -j"$jobs" build_libs >/dev/null
  make -s install_dev >/dev/null
) >&2
echo "OpenSSL for MinGW built in $(($(date +%s) - start)) s" >&2
touch "$prefix/.openssl"
fi

fetch_source libxlsxwriter "$lxw_installed"
start=$(date +%s)
(
  cd "$work"/libxlsxwriter-*/
  # Its own minizip and no system one: the MinGW zlib has no minizip beside it.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build build >/dev/null
  cmake --install build >/dev/null
) >&2
echo "libxlsxwriter for MinGW built in $(($(date +%s) - start)) s" >&2

cat "$work/versions" >>"$prefix/SOURCE-VERSIONS"
touch "$prefix/.complete"
echo "$prefix"
