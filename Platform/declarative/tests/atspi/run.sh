#!/usr/bin/env bash
# Runs the accessibility probe under a private X server and session bus and reads its names over
# AT-SPI. Usage: run.sh PROBE READER. Exits 0 when every expected element is seen.
set -euo pipefail
probe=$1
reader=$2
for tool in /usr/bin/Xvfb /usr/bin/dbus-daemon /usr/libexec/at-spi-bus-launcher; do
  if [[ ! -x $tool ]]; then echo "missing $tool"; exit 77; fi
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is not installed"; exit 77; }
work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
exec 3> >(cat > "$work/display")
/usr/bin/Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
exec 3>&-
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$work/bus</listen><auth>EXTERNAL</auth>
<standard_session_servicedirs/>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
/usr/bin/dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 > "$work/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/address ]] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/address")
export XDG_RUNTIME_DIR=$work
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
mkfifo "$work/in"
"$probe" < "$work/in" > "$work/probe.out" 2>"$work/probe.err" &
pids+=($!)
exec 4> "$work/in"
for _ in $(seq 100); do grep -q ready "$work/probe.out" 2>/dev/null && break; sleep 0.1; done
timeout 20 /usr/bin/python3 "$reader" 10 > "$work/names" || { cat "$work/names" "$work/probe.err"; exit 1; }
exec 4>&-
cat "$work/names"
status=0
for expected in 'heading|Displays|' 'push button|Play|' 'check box|Shuffle|' 'slider|Volume|'; do
  if ! grep -q "^$expected" "$work/names"; then echo "not seen: $expected"; status=1; fi
done
exit $status
