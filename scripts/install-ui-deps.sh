#!/usr/bin/env bash
# The browser application's tools: Node.js 20 or newer with npm, and ui/node_modules as
# ui/package-lock.json pins it (npm ci, only when missing or older than the lock file).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
apt_install() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

if ! command -v node >/dev/null 2>&1; then
  echo "installing: nodejs"
  apt_install nodejs
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "error: the UI build needs Node.js 20 or newer, found $(node --version)." >&2
  echo "Install a Node.js 20+ package (for example from the nodesource repository) and run again." >&2
  exit 1
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "installing: npm"
  apt_install npm
fi

# npm writes node_modules/.package-lock.json on every install: it dates the installed tree.
if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  echo "installing: ui/node_modules (npm ci)"
  (cd ui && npm ci --no-audit --no-fund)
fi

# The real-browser tests drive Debian's chromium (a browser download through npm cannot work here).
if [ "${1:-}" = "--browser" ] && ! command -v chromium >/dev/null 2>&1; then
  echo "installing: chromium"
  apt_install chromium
fi
