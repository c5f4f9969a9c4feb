#!/usr/bin/env bash
# Installs what is missing, builds the shell and runs it on the sample app folder.
# Arguments are passed to the shell (files to open).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORLITH_BUILD_DIR:-$repo/build}

bash "$repo/scripts/deps.sh"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target orlith

# ORLITH_SAMPLE=suite runs the sample hub of a suite build (sample/suite) instead.
export ORLITH_DESKTOP_ROOT=${ORLITH_DESKTOP_ROOT:-$repo/sample/${ORLITH_SAMPLE:-}${ORLITH_SAMPLE:+/}app}
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/orlith" "$@"
fi

# No desktop: run on a virtual display so the shell still starts, and say how to see it.
echo "run-sample.sh: no DISPLAY or WAYLAND_DISPLAY; running on a virtual X display (Xvfb)."
echo "run-sample.sh: run this from a desktop session to see the window; Ctrl+C stops it."
# A window manager, when one is installed, decorates, places and moves the windows as on a
# desktop; the shell starts once it manages the screen (it names itself on the root window).
# shellcheck disable=SC2016  # expanded by the inner shell, on the virtual display
# -noreset: the server would otherwise reset when a short-lived client (xprop) leaves it alone,
# and refuse the window manager or the shell if it connected meanwhile.
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- sh -c '
  if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
  fi
  echo "run-sample.sh: display $DISPLAY; screenshot with:"
  echo "  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root shot.png"
  exec "$0" "$@"' "$build/orlith" "$@"
