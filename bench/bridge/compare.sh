#!/usr/bin/env bash
# The bridge beside ser2net on one socat pty pair, in one run (release build). Extra arguments go
# to Google Benchmark, e.g. --benchmark_filter=Echo16.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target bridge_bench
exec build/release/bench/bridge_bench "$@"
