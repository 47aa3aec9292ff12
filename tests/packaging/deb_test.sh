#!/usr/bin/env bash
# Installs the Debian package on this machine and checks it: the files, the user, the unit
# (systemd-analyze verify), the installed binary started as the unit starts it, serving its page;
# then purges the package and checks that it left nothing behind. Needs root (or sudo).
# usage: deb_test.sh PACKAGE.deb
set -euo pipefail

deb=$(realpath "$1")
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" "$@"; }

fail() {
  echo "Debian package test FAILED: $*" >&2
  exit 1
}

pid=
cleanup() {
  [ -n "$pid" ] && as_root kill -KILL "$pid" 2>/dev/null
  if dpkg-query -W -f='${Status}' vetra 2>/dev/null | grep -q installed; then
    as_root dpkg --purge vetra >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

as_root dpkg -i "$deb" >/dev/null || fail "dpkg -i"

for f in /usr/bin/vetra /lib/systemd/system/vetra.service /etc/vetra/config.json \
  /usr/share/doc/vetra/copyright /usr/share/man/man1/vetra.1.gz; do
  [ -f "$f" ] || fail "$f is missing"
done
[ -x /usr/bin/vetra ] || fail "/usr/bin/vetra is not executable"
getent passwd vetra >/dev/null || fail "no user vetra"
[ "$(stat -c %U /var/lib/vetra)" = vetra ] || fail "/var/lib/vetra is not the user vetra's"
[ "$(readlink /var/lib/vetra/config.json)" = /etc/vetra/config.json ] ||
  fail "/var/lib/vetra/config.json does not lead to /etc/vetra/config.json"
out=$(systemd-analyze verify /lib/systemd/system/vetra.service 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify: $out"

# The unit's way: its user, its working directory, its command. A free port in the installed config.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
as_root sed -i "s/\"port\": 8080/\"port\": $port/" /etc/vetra/config.json
unit() { sed -n "s/^$1=//p" /lib/systemd/system/vetra.service; }
log=$(mktemp)
# setpriv execs the service itself (runuser would stay its parent and answer the stop signal with
# its own status), and no function runs it (a background function is a subshell of its own), so
# that the signal and the exit status below are the service's.
"${sudo_cmd[@]}" setpriv --reuid="$(unit User)" --regid="$(unit Group)" --groups="$(unit SupplementaryGroups)" \
  -- sh -c "cd '$(unit WorkingDirectory)' && exec $(unit ExecStart)" >"$log" 2>&1 &
pid=$!
page=
for _ in $(seq 1 100); do
  page=$(curl -fsS --max-time 2 "http://127.0.0.1:$port/" 2>/dev/null) && break
  kill -0 "$pid" 2>/dev/null || fail "the service ended at start: $(cat "$log")"
  sleep 0.2
done
grep -qi '<html' <<<"$page" || fail "no page on port $port: $(cat "$log")"
as_root kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the service ended with status $status"
grep -q 'exit$' <(tr -d '\r' <"$log" | tail -n 1) || fail "the last line is not exit: $(tail -n 1 "$log")"
rm -f "$log"

as_root dpkg --purge vetra >/dev/null || fail "dpkg --purge"
for f in /usr/bin/vetra /lib/systemd/system/vetra.service /etc/vetra /var/lib/vetra \
  /etc/systemd/system/multi-user.target.wants/vetra.service; do
  [ ! -e "$f" ] || fail "$f is left after the purge"
done
echo "Debian package test passed"
