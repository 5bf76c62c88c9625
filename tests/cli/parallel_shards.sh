#!/bin/sh
# Three shards of one batch under GNU parallel make every output exactly
# once; a worker killed midway and the batch run again with --resume give
# every output once, each complete, none made twice.
# Usage: parallel_shards.sh QUADRATA_CLI
cli="$1"
for tool in parallel convert djpeg; do
  command -v "$tool" > /dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" # parallel keeps its state under $HOME
count=12
mkdir "$work/in" "$work/out" "$work/out2"
convert -size 800x600 plasma:fractal -seed 7 -quality 90 "$work/in/p01.jpg"
for i in $(seq -w 2 $count); do cp "$work/in/p01.jpg" "$work/in/p$i.jpg"; done
for f in "$work"/in/*.jpg; do printf '{"input": "%s"}\n' "$f"; done > "$work/batch.jsonl"

fail() { echo "FAIL: $*"; exit 1; }

# Every named output decodes without a warning; prints how many there are.
check_outputs() {
  n=0
  for f in "$1"/*.jpg; do
    [ -e "$f" ] || continue
    djpeg -outfile /dev/null "$f" 2> "$work/djpeg.err" || fail "$f does not decode"
    [ ! -s "$work/djpeg.err" ] || fail "$f: $(cat "$work/djpeg.err")"
    n=$((n + 1))
  done
  echo "$n"
}

# 1. Three shards at once.
parallel --will-cite -j3 "$cli" --manifest "$work/batch.jsonl" -o "$work/out" --long-side 300 --jobs 1 \
  --shard {}/3 --report "$work/r{}.jsonl" ::: 1 2 3 2> "$work/log" || { cat "$work/log"; fail "a shard failed"; }
[ "$(check_outputs "$work/out")" -eq $count ] || fail "expected $count outputs in out"
[ "$(ls -A "$work/out" | wc -l)" -eq $count ] || fail "stray files in out: $(ls -A "$work/out")"
cat "$work"/r1.jsonl "$work"/r2.jsonl "$work"/r3.jsonl > "$work/all.jsonl"
[ "$(wc -l < "$work/all.jsonl")" -eq $count ] || fail "the reports do not hold $count lines"
[ "$(grep -c '"status":"ok"' "$work/all.jsonl")" -eq $count ] || fail "not every photo is ok in the reports"
[ "$(sed 's/.*"input":"\([^"]*\)".*/\1/' "$work/all.jsonl" | sort -u | wc -l)" -eq $count ] ||
  fail "a photo is missing from or repeated in the reports"

# 2. One worker over the whole batch, killed once its first output is there.
"$cli" --manifest "$work/batch.jsonl" -o "$work/out2" --long-side 1600 --jobs 1 --report "$work/killed.jsonl" \
  > /dev/null 2>&1 &
pid=$!
tries=0
until ls "$work"/out2/*.jpg > /dev/null 2>&1; do
  tries=$((tries + 1))
  [ $tries -lt 1200 ] || { kill -9 $pid; fail "no output within a minute"; }
  sleep 0.05
done
kill -9 $pid 2> /dev/null || true
wait $pid 2> /dev/null || true
before=$(check_outputs "$work/out2")
[ "$before" -lt $count ] || fail "the worker finished before it was killed; the test needs larger photos"
echo "killed after $before of $count outputs"
# The killed worker's report holds a whole line for each photo finished
# before (the last output may have been renamed just before its line).
lines=$(wc -l < "$work/killed.jsonl")
[ "$(grep -c '^{.*}$' "$work/killed.jsonl")" -eq "$lines" ] || fail "a report line is cut: $(cat "$work/killed.jsonl")"
[ "$(tail -c1 "$work/killed.jsonl" | od -An -c | tr -d ' ')" = '\n' ] || [ ! -s "$work/killed.jsonl" ] ||
  fail "the killed worker's report ends in the middle of a line"
[ "$lines" -ge $((before - 1)) ] || fail "the killed worker's report holds $lines lines for $before outputs"
md5sum "$work"/out2/*.jpg > "$work/before.md5"

parallel --will-cite -j3 "$cli" --manifest "$work/batch.jsonl" -o "$work/out2" --long-side 1600 --jobs 1 \
  --shard {}/3 --resume --report "$work/s{}.jsonl" ::: 1 2 3 2> "$work/log" ||
  { cat "$work/log"; fail "a resumed shard failed"; }
[ "$(check_outputs "$work/out2")" -eq $count ] || fail "expected $count outputs after --resume"
md5sum --quiet -c "$work/before.md5" || fail "--resume rewrote a finished output"
cat "$work"/s1.jsonl "$work"/s2.jsonl "$work"/s3.jsonl > "$work/resumed.jsonl"
[ "$(grep -c '"status":"skipped"' "$work/resumed.jsonl")" -eq "$before" ] || fail "skipped count is not $before"
[ "$(grep -c '"status":"ok"' "$work/resumed.jsonl")" -eq $((count - before)) ] || fail "made count is wrong"
# Only the killed write's temporary file may be left, hidden and never taken for an output.
stray=$(ls -A "$work/out2" | grep -v '^p[0-9]*\.jpg$' || true)
echo "$stray" | grep -qv '^$\|^\.p[0-9]*\.jpg\.[0-9]*-[0-9]*\.tmp$' && fail "unexpected files: $stray"
echo "ok"
