#!/usr/bin/env bash
# Checks the dynamic symbols that an installed libGNDD.so defines: the statistics library's
# five calls, each once, and nothing else (no tuning, no diagnostic sink, no test hold).
#   check_gndd_exports.sh NM LIBRARY
set -euo pipefail
nm="$1" library="$2"

exports="$("$nm" -D --defined-only -C "$library" | sed -E 's/^[0-9a-f]* +[A-Za-z] //')"
[ -n "$exports" ] || { echo "$library exports nothing" >&2; exit 1; }
status=0
while IFS= read -r symbol; do
  case "$symbol" in
    "gndd::Init("* | "gndd::SendInit("* | "gndd::SendDevInfo("* | "gndd::SendData("* | \
    "gndd::EventCount("*) ;;
    *) echo "exported but not a call of the statistics library: $symbol" >&2; status=1 ;;
  esac
done <<<"$exports"

for call in Init SendInit SendDevInfo SendData EventCount; do
  count="$(grep -c -F -- "gndd::$call(" <<<"$exports" || true)"
  [ "$count" -eq 1 ] || { echo "gndd::$call exported $count times" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "$(wc -l <<<"$exports") exports, the statistics library's calls"
exit "$status"
