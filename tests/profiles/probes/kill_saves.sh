#!/usr/bin/env bash
# Kills tw3prof with SIGKILL while it saves, 200 times, and counts the temporary files left
# beside the profile. Not part of ctest (it is a probe that takes about two minutes):
#   tests/profiles/probes/kill_saves.sh build/host/dist/tw3prof [WORK_FOLDER]
# Each run imports a 32 MB profile; the kill lands at a random point of the run.
set -u
bin=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work" && cd "$work" || exit 1
python3 -c "import json; t='x'*8000000; print(json.dumps({'bindings': [{'index': 3, 'kind': 'TypeText', 'text': t}, {'index': 4, 'kind': 'TypeText', 'text': t}]}))" >big.json
rm -f t.tw3 t.tw3.~*
start=$(date +%s%N)
"$bin" import big.json t.tw3 || exit 1
run_ms=$(( ($(date +%s%N) - start) / 1000000 ))
most=0
for _ in $(seq 200); do
  "$bin" import big.json t.tw3 &
  pid=$!
  sleep "$(awk -v r="$RANDOM" -v t="$run_ms" 'BEGIN { printf "%.3f", (r % 1000) / 1000 * t / 1000 }')"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  n=$(find . -maxdepth 1 -name 't.tw3.~*' | wc -l)
  [ "$n" -gt "$most" ] && most=$n
done
left=$(find . -maxdepth 1 -name 't.tw3.~*' | wc -l)
"$bin" import big.json t.tw3
after=$(find . -maxdepth 1 -name 't.tw3.~*' | wc -l)
echo "temporary files after 200 kills: $left (most at any time: $most); after one more save: $after"
echo "profile: $("$bin" validate t.tw3)"
