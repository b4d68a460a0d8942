#!/usr/bin/env bash
# Starts the program and puts its window into the state a screenshot should show; run it
# under the shared screenshot tool, for instance:
#   SCREEN=1280x800x24 screenshot docs/screenshots/balloon.png 5 docs/screenshots/drive.sh balloon build/nerolith
# usage: drive.sh MODE BINARY   (MODE: default | narrowest | balloon); needs xdotool.
mode=$1 bin=$2
"$bin" & p=$!
trap 'kill $p 2>/dev/null' TERM EXIT
sleep 2.5
w=$(xdotool search --name '^Nerolith$' | while read id; do
      if xwininfo -id "$id" | grep -q 'IsViewable'; then echo "$id"; fi; done | head -1)
eval "$(xdotool getwindowgeometry --shell "$w")"
case $mode in
  narrowest)
    # drag the size grip in the bottom-right corner far up and left
    xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT - 5)) mousedown 1
    sleep 0.2
    for i in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative -- -100 -60; sleep 0.05; done
    xdotool mouseup 1
    sleep 0.3
    xdotool mousemove 5 5 ;;
  balloon)
    # the refresh button, left end of the header
    xdotool mousemove $((X + 24)) $((Y + 17)) click 1
    sleep 0.3
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 80)) ;;
esac
wait $p
