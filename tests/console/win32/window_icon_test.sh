#!/usr/bin/env bash
# The Windows window's icons as the desktop gets them: Wine gives the X window of the program's window the
# window's large and small icons (_NET_WM_ICON), which must be the icon file's 32 and 16 pixel images,
# pixel for pixel. Run on a virtual X display (xvfb-run), in a Wine prefix of its own.
#   window_icon_test.sh WINE-RUN WINE EXE ICO
set -euo pipefail
wine_run=$1 wine=$2 icon=$4
exe=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
export WINE_RUN_DISPLAY=1 WINE_RUN_PREFIX=wine-prefix-icon
"$wine_run" "$wine" "$exe" >/dev/null 2>&1 &
started=$!
window=
for _ in $(seq 300); do
  window=$(xdotool search --name "roRIVIDI" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
status=0
if [ -z "$window" ]; then
  echo "FAIL: no window of the program appeared"
  status=1
else
  sleep 1
  # One cardinal a pixel, 0xAARRGGBB, each image after its width and height.
  shown=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON | sed 's/^_NET_WM_ICON=//' | tr -d ' ')
  expected=
  for image in 1:32 0:16; do
    index=${image%%:*} size=${image##*:}
    pixels=$(convert "$icon[$index]" -depth 8 rgba:- | od -An -v -tu1 |
             awk '{ for (i = 1; i <= NF; i++) { v[n % 4] = $i; n++; if (n % 4 == 0) printf ",%u", v[3] * 16777216 + v[0] * 65536 + v[1] * 256 + v[2] } }')
    expected=$expected,$size,$size$pixels
  done
  expected=${expected#,}
  if [ "$shown" = "$expected" ]; then
    echo "PASS: the window's icons are the icon file's 32 and 16 pixel images"
  else
    echo "FAIL: the window's icons differ from the icon file's (shown ${shown:0:80}..., expected ${expected:0:80}...)"
    status=1
  fi
fi
# The program's prefix is the one cmake/wine-run gives it: in the build folder, the program's folder's parent.
WINEPREFIX=$(dirname "$(dirname "$exe")")/$WINE_RUN_PREFIX "$(dirname "$(command -v "$wine" || echo /usr/lib/wine/$wine)")/wineserver" -k 2>/dev/null || true
kill "$started" 2>/dev/null || true
wait "$started" 2>/dev/null || true
exit $status
