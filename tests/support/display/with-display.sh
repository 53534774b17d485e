#!/usr/bin/env bash
# Runs a command on a private X display, as the display tests do: Xvfb picks
# a free display number itself (-displayfd), 1920x1080, no TCP; the
# desktop's variables are removed, so Qt opens URLs with the first xdg-open
# on PATH and takes the XEmbed tray. Everything started here is stopped by
# its process id when the command ends.
#
#   tests/support/display/with-display.sh [--tray] [--wm] [--private-home] -- command [args...]
#
#   --tray   a tray panel (trayer) at the top right, for the program's tray icon
#   --wm     a window manager (openbox)
#   --private-home
#            HOME and the XDG folders in a temporary folder removed at the end
set -euo pipefail

tray=0 wm=0 private_home=0
while [ $# -gt 0 ]; do
  case "$1" in
    --tray) tray=1 ;;
    --wm) wm=1 ;;
    --private-home) private_home=1 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: $0 [--tray] [--wm] [--private-home] -- command [args...]" >&2; exit 2; }

need() {
  command -v "$1" >/dev/null 2>&1 || { echo "$1 is not installed (package $2)" >&2; exit 1; }
}
need Xvfb xvfb

# What this script starts dies with it, even when it is killed (setpriv of
# util-linux sets the parent-death signal before the program starts).
child=()
if command -v setpriv >/dev/null 2>&1; then
  child=(setpriv --pdeathsig KILL)
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb writes the number it took to descriptor 3 once it accepts clients.
mkfifo "$work/displayfd"
"${child[@]}" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
pids+=($!)
number=""
read -r -t 20 number <"$work/displayfd" || true
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
unset XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION WAYLAND_DISPLAY \
  BROWSER DEFAULT_BROWSER QT_QPA_PLATFORMTHEME
if [ "$private_home" = 1 ]; then
  export HOME="$work/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
fi
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# A bus address where nothing listens: with none, libdbus forks a
# dbus-launch to look for the display's bus (see CDisplaySession.h).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-session-bus"

# Waits until a root-window property names a window (a window manager's or
# a tray's announcement), at most 10 s.
wait_for_root_property() {
  local i
  for i in $(seq 100); do
    xprop -root "$1" 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "nothing announced $1 on $DISPLAY" >&2
  return 1
}

if [ "$wm" = 1 ]; then
  need openbox openbox
  need xprop x11-utils
  "${child[@]}" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_for_root_property _NET_SUPPORTING_WM_CHECK
fi
if [ "$tray" = 1 ]; then
  need trayer trayer
  need xdotool xdotool
  "${child[@]}" trayer --edge top --align right --widthtype pixel --width 200 --height 32 >"$work/trayer.log" 2>&1 &
  pids+=($!)
  # The tray's selection owner is a window of trayer's once it serves icons.
  for i in $(seq 100); do
    xdotool search --class trayer >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

echo "display $DISPLAY" >&2
set +e
"$@"
status=$?
set -e
exit "$status"
