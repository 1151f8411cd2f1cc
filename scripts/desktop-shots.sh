#!/usr/bin/env bash
# Takes the desktop pictures of the program's windows as an operator sees
# them: on an X display with a window manager, driven by xdotool. Needs
# Xvfb, openbox, xdotool and imagemagick; writes into build/screenshots.
#
#   scripts/desktop-shots.sh [display]      (default :52)
#
# Needs python3 besides, to set keys of the program's settings.
#
# Without an X server on the display it starts Xvfb (1600 x 1000) and
# openbox itself and ends them afterwards. The program runs from a private
# copy of build/bin with its own settings, so nothing else is disturbed.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARNWELL_BUILD_DIR:-$ROOT/build}
SHOTS=$BUILD/screenshots
export DISPLAY=${1:-:52}
mkdir -p "$SHOTS"

started=()
cleanup() {
  # The program empties its Temp folder as it ends: the folder goes after it.
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${FOLDER:-}" ] && rm -rf "$FOLDER"
}
trap cleanup EXIT

if ! xdpyinfo >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  started+=($!)
  sleep 1
fi

FOLDER=$(mktemp -d /tmp/tarnwell-desktop-XXXXXX)
cp "$BUILD"/bin/Tarnwell "$BUILD"/bin/*.so "$BUILD"/bin/Tarnwell.ini "$BUILD"/bin/bulk.ini "$BUILD"/bin/kelvo.ini "$FOLDER"/
export TARNWELL_INSTANCE_NAME="tarnwell-desktop-$$"

shot() { import -window root "$SHOTS/$1.png"; echo "$SHOTS/$1.png"; }
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
wait_window() {
  for _ in $(seq 100); do [ -n "$(window "$1")" ] && return 0; sleep 0.1; done
  echo "no window \"$1\"" >&2
  return 1
}

start_program() {
  (cd "$FOLDER" && exec ./Tarnwell >/dev/null 2>&1) &
  PROGRAM=$!
  started+=($PROGRAM)
}

close_program() {
  xdotool windowactivate --sync "$(window "Tarnwell build")"
  xdotool key alt+F4
  for _ in $(seq 100); do kill -0 "$PROGRAM" 2>/dev/null || return 0; sleep 0.1; done
  echo "the program did not end" >&2
  return 1
}

# The splash, caught as soon as it is mapped: its picture, not an empty
# rectangle, while the forms are built.
start_program
for _ in $(seq 2000); do
  splash=$(xdotool search --name "About Tarnwell" 2>/dev/null | head -1 || true)
  [ -n "$splash" ] && break
done
# Mapped, it is painted once the window system has exposed it: the last
# picture taken before it goes is the one the operator reads.
if [ -n "$splash" ]; then
  for _ in $(seq 40); do
    xwd -id "$splash" -silent >"$FOLDER/next.xwd" 2>/dev/null || break
    mv "$FOLDER/next.xwd" "$FOLDER/splash.xwd"
  done
  [ -s "$FOLDER/splash.xwd" ] && convert "$FOLDER/splash.xwd" "$SHOTS/desktop-splash-painted.png" &&
    echo "$SHOTS/desktop-splash-painted.png"
fi

# A fresh start: the control panel over the maximised main window, wide
# enough for every page; the indicator with its caption.
wait_window "Control panel"
sleep 2
shot desktop-control-panel-fresh-start

# In the static mode the oscillator's page is hidden, and Ctrl+Tab on the
# control panel passes it by: three presses from the MAIN page, the focus
# on its first check box (clicked twice, so that it stays as it was).
panel=$(window "Control panel")
xdotool windowactivate --sync "$panel"
xdotool mousemove --window "$panel" 25 166 click 1 click 1
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab
sleep 0.5
shot desktop-control-panel-static-after-ctrl-tab

# A modal dialog (File > Options) moved over the control panel and the
# indicator stays above both.
xdotool windowactivate --sync "$(window "Tarnwell build")"
xdotool key alt+f o
wait_window "^Options$"
panel=$(window "Control panel")
eval "$(xdotool getwindowgeometry --shell "$panel")"
xdotool windowmove "$(window "^Options$")" $((X - 200)) $((Y + 150))
sleep 0.5
shot desktop-modal-options-above-tool-windows
xdotool key Escape
sleep 0.5

# The laser on (its page of the control panel) and the sample brought up to
# the probe by the automatic approach, which the loop then holds pressed
# into the surface, at about 1750 nm of Z (the indicator's 70 %).
xdotool mousemove 1503 167 click 1
sleep 0.5
xdotool mousemove 1237 427 click 1
sleep 0.5
xdotool mousemove 1228 167 click 1
sleep 0.5
xdotool mousemove 1489 619 click 1
wait_window "^Approach$"
sleep 0.5
xdotool key Return
sleep 0.5

# FvsD bounds typed in nm of Z: 1500 to 2400.
type_bound() {
  xdotool mousemove 1457 "$1" click 1
  xdotool type "$2"
  xdotool key Return
  sleep 0.3
}
xdotool mousemove 1442 167 click 1
sleep 0.5
type_bound 291 1500
type_bound 311 2400

# A message box with a caption longer than its text: spectroscopy in a
# point from the toolbar ends with "Complete!" under "Spectroscopy at point".
measure_curve() {
  xdotool mousemove 653 81 click 1
  wait_window "Spectroscopy at point"
  sleep 0.5
}
measure_curve
shot desktop-messagebox-caption
xdotool key Return
sleep 0.5

# The Distance curve over 1500 to 2400 nm, its viewer made wider and fitted:
# each sample stands at the Z it was measured at, so the tip snaps onto the
# surface at about 1710 nm on the way in and comes off at about 1690 nm on
# the way out, below where the loop held it. Over 1500 to 1900 nm the same.
xdotool mousemove 565 918 mousedown 1 mousemove 800 950 mousemove 1190 985 mouseup 1
sleep 0.5
xdotool mousemove 14 485 click 1
sleep 0.5
shot desktop-spectroscopy-contact-1500-2400
type_bound 311 1900
measure_curve
xdotool key Return
sleep 0.5
shot desktop-spectroscopy-contact-1500-1900

# "Show selected range" on that curve, with the top bound typed 100 nm
# further down: a line stands at each bound, where the curve draws it.
# Measured again, the curve starts where the left line stood.
xdotool mousemove 97 485 click 1
type_bound 291 1600
sleep 0.5
shot desktop-spectroscopy-selected-range
measure_curve
xdotool key Return
sleep 0.5
shot desktop-spectroscopy-selected-range-measured
xdotool mousemove 1228 167 click 1
sleep 0.5

# A normal exit and a new start: both panels come back, their toolbar
# buttons checked.
close_program
grep -A1 -E '^\[(Main|Indicator)\]' "$FOLDER/Tarnwell.ini" | grep -E '^\[|^Show'
start_program
wait_window "Control panel"
sleep 2
shot desktop-restart-panels-shown
close_program

# The second day: a 32 x 32 scan on a faster simulated controller, the
# container shown. Sets a key of the private Tarnwell.ini, in its section.
ini_set() {
  python3 - "$FOLDER/Tarnwell.ini" "$1" "$2" "$3" <<'PY'
import sys
path, section, key, value = sys.argv[1:]
lines = open(path, encoding="latin-1").read().splitlines()
start = next((i for i, l in enumerate(lines) if l.strip().lower() == "[" + section.lower() + "]"), None)
if start is None:
    lines += ["[" + section + "]", key + "=" + value]
else:
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    at = next((i for i in range(start + 1, end) if lines[i].split("=")[0].strip().lower() == key.lower()), None)
    if at is None:
        lines.insert(end, key + "=" + value)
    else:
        lines[at] = key + "=" + value
open(path, "w", encoding="latin-1").write("\n".join(lines) + "\n")
PY
}
ini_set Movement NumPointX 32
ini_set Movement NumPointY 32
ini_set Main Container 1
sed -i 's/^TimeScale=.*/TimeScale=0.02/' "$FOLDER/bulk.ini"
start_program
wait_window "Control panel"
sleep 2

# The multilayer parameters dialog shows its whole caption.
xdotool windowactivate --sync "$(window "Tarnwell build")"
xdotool mousemove 469 81 click 1
wait_window "Multilayer scanning parameters"
sleep 0.5
shot desktop-multilayer-parameters-caption
# A modal window that the window manager minimises anyway comes back at
# once, and the program with it.
xdotool windowminimize "$(window "Multilayer scanning parameters")"
sleep 1.5
shot desktop-modal-minimised-comes-back

# Eleven layers: the viewer opens large enough for its picture and clear of
# the panels where it can, and the container gets items 1 to 11.
xdotool windowactivate --sync "$(window "Multilayer scanning parameters")"
xdotool key ctrl+a && xdotool type "0.9"
xdotool key Tab ctrl+a && xdotool type "0.5"
xdotool key Tab ctrl+a && xdotool type "11"
xdotool key Return
# An MDI child is no window of the window system: it is given its time.
sleep 2
shot desktop-multilayer-viewer-opened
for _ in $(seq 600); do [ -n "$(window "^Scanning matrix$")" ] && break; sleep 0.2; done
xdotool windowactivate --sync "$(window "^Scanning matrix$")"
xdotool key Return
sleep 1
# The eleventh item starts the container's second row; the tenth, chosen
# from it, shows the first row's captions whole.
xdotool mousemove 75 925 click 1
xdotool key Left
sleep 0.5
shot desktop-container-captions

# The tenth item reopened: clear of the control panel and the indicator,
# its X labels apart, its icon the program's.
xdotool mousemove $((75 + 9 * 150)) 925 click --repeat 2 1
sleep 1.5
shot desktop-container-item-reopened

# The viewer's popup "New profile": the cross-layer profile of the line opens
# with about ten labels on each axis, a tenth of the span it shows apart.
xdotool mousemove 766 507 click 3
sleep 0.5
xdotool key Down Down Return
sleep 1.5
shot desktop-multilayer-profile-opened
# Its popup's second channel, then back to the first: each time the labels
# follow the span of the channel shown, not of the one before.
xdotool mousemove 288 265 click 3
sleep 0.5
xdotool key Down Down Return
sleep 1
shot desktop-multilayer-profile-other-channel
xdotool mousemove 288 265 click 3
sleep 0.5
xdotool key Down Return
sleep 1
shot desktop-multilayer-profile-channel-back

# Closing with results that no save has taken asks first (Alt+F4 as the
# window's own close); No keeps the program and every result.
xdotool windowactivate --sync "$(window "Tarnwell build")"
xdotool key alt+F4
wait_window "^Exit$"
sleep 0.5
shot desktop-exit-unsaved-question
xdotool key Escape
sleep 1
kill -0 "$PROGRAM" && echo "still running after No"

# The AFD viewer takes its size from its parameters and stands where the
# panels leave it room.
xdotool windowactivate --sync "$(window "Tarnwell build")"
xdotool mousemove 820 81 click 1
wait_window "^AFD Parameters$"
xdotool windowactivate --sync "$(window "^AFD Parameters$")"
# Its direction button shows the approach arrow, not the name of a picture.
sleep 0.5
shot desktop-afd-parameters-direction
# A distance beyond Z's range is refused with the range, the dialog kept; a
# decimal distance is taken and shown as its code's figure.
xdotool key ctrl+a
xdotool type --delay 50 "1000.37"
xdotool key Tab ctrl+a
xdotool type --delay 50 "3000"
xdotool key Return
wait_window "^Error$"
sleep 0.5
shot desktop-afd-distance-refused
xdotool windowactivate --sync "$(window "^Error$")"
xdotool key Return
sleep 0.5
sleep 0.5
# The refused field holds the focus, its figure selected.
xdotool key ctrl+a
xdotool type --delay 50 "1100.37"
xdotool key shift+Tab
sleep 0.5
shot desktop-afd-distances-entered
xdotool key Return
sleep 3
shot desktop-afd-viewer-placed

# A matrix scan opens its profile window under its viewer, as wide as it,
# the ends of the profile's axes apart. The AFD run is stopped first.
xdotool windowactivate --sync "$(window "Tarnwell build")"
xdotool mousemove 1010 81 click 1
wait_window "^Information$"
xdotool windowactivate --sync "$(window "^Information$")"
xdotool key Return
sleep 1
xdotool windowactivate --sync "$(window "Tarnwell build")"
xdotool mousemove 170 81 click 1
sleep 3
shot desktop-scan-viewer-with-profile
