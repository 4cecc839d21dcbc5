#!/bin/bash
# Ctrl-C during a long call of each .oct function: the call stops between blocks of columns (the segmentation
# between its steps, its solves and its rounds), well before it
# would end, lets go what it made, and the session goes on to its next command.
# usage: check_octave_interrupt.sh MODULE_DIR OCTAVE_CLI
set -u
modules=$1 octave=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# name | what the call needs first | the long call, into R (1 to 3 s here)
cases=(
  "tolvanik|[sg, sr, sc, ni, ns, nr] = tolvanik_neighbours (1536, 1536, 1, 3); img = rand (1536);|R = tolvanik (img, ni, ns, 0, 3, 0.1, 0, sg, sr, sc, nr)"
  "tolvanik_neighbours||R = tolvanik_neighbours (3072, 3072, 1, 3)"
  "tolvanik_affinity grey|img = rand (1536);|R = tolvanik_affinity (img, 1, 3, 0, 3, 0.1, 'threads', 1)"
  "tolvanik_affinity colour, 2 threads|img = rand (1024, 1024, 16);|R = tolvanik_affinity (img, 1, 4, 0, 3, 0.1, 'threads', 2)"
)
# The compiled segmentation where it is built, on a smooth picture whose factor would be too large: its time
# in the eigensolver's products on the matrix, between which it asks whether to stop. (Inside a factor it
# does not ask.)
if [ -e "$modules/tolvanik_segment_graph.oct" ]; then
  cases+=("tolvanik_segment_graph|[x, y] = meshgrid (linspace (0, 1, 700)); W = tolvanik_affinity (0.5 + 0.25 * sin (9 * x + 4 * y) .* cos (7 * y - 3 * x), 2, 4, 0, 6, 0.08);|R = tolvanik_segment_graph (W, 350, 350, 8, 'the image', 0.08, 2, 'threads', 1)")
fi
for entry in "${cases[@]}"; do
  IFS='|' read -r name setup call <<<"$entry"
  mark=$work/started out=$work/out
  rm -f "$mark"
  # One command a line, read by an interactive session: an interrupt ends the
  # line it comes in and the session reads the next.
  cat >"$work/commands" <<EOC
addpath ('$modules'); $setup
rss = @() sscanf (regexp (fileread ('/proc/self/status'), 'VmRSS:\\s*(\\d+)', 'tokens'){1}{1}, '%d');
tic; $call; printf ('whole %.3f\n', toc); clear R
before = rss (); fclose (fopen ('$mark', 'w')); $call; printf ('not interrupted\n');
printf ('answered %.6f\n', time ()); printf ('kept %d kB\n', rss () - before); exist ('R')
W = tolvanik_affinity (magic (6), 1, 2, 0, 3, 10); printf ('next call %d\n', nnz (W));
EOC
  OMP_NUM_THREADS=1 "$octave" --no-history --no-gui -q -i <"$work/commands" >"$out" 2>&1 &
  pid=$!
  until [ -e "$mark" ] || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done
  sleep 0.1
  sent=$(date +%s.%N)
  kill -INT $pid
  wait $pid
  whole=$(sed -n 's/.*whole \([0-9.]*\).*/\1/p' "$out")
  answered=$(sed -n 's/.*answered \([0-9.]*\).*/\1/p' "$out")
  if grep -q "not interrupted" "$out" || ! grep -q "next call [0-9]" "$out" || ! grep -q "ans = 0" "$out" ||
     [ -z "$whole" ] || [ -z "$answered" ]; then
    echo "FAIL $name: the call was not interrupted, or the session did not go on:"; cat "$out"; status=1; continue
  fi
  kept=$(sed -n 's/.*kept \(-*[0-9]*\) kB.*/\1/p' "$out")
  # What the call wrote before it stopped (hundreds of MB by now) is given back.
  if [ -z "$kept" ] || [ "$kept" -gt 65536 ]; then
    echo "FAIL $name: $kept kB more held after the interrupt"; cat "$out"; status=1
  fi
  latency=$(awk -v a="$answered" -v s="$sent" 'BEGIN { printf "%.3f", a - s }')
  printf '%s: whole call %.2f s, Ctrl-C answered in %.3f s, %d kB more held after it\n' "$name" "$whole" "$latency" "$kept"
  # Where the call went on to its end, "not interrupted" showed above; here it stopped, and soon.
  if awk -v l="$latency" 'BEGIN { exit !(l > 1.0) }'; then
    echo "FAIL $name: answered after $latency s of a $whole s call"; status=1
  fi
done
exit $status
