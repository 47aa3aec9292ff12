#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Idempotent: packages already
# present are not touched, and apt is not called at all when nothing is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config ninja-build clang clang-format ccache
  # libraries
  libboost1.81-dev nlohmann-json3-dev libssl-dev libserialport-dev libxlsxwriter-dev libcrypt-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev socat ser2net pebble python3-openpyxl python3-serial
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/install-ui-deps.sh"
