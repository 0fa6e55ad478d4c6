#!/usr/bin/env bash
# Checks that an installed prefix carries none of what only the testing builds of the framework
# and the statistics library have: no library exports a ...ForTesting seam, the group-commit
# knobs or the diagnostic sink, and none of their headers is installed.
#   check_no_test_seams.sh NM PREFIX LIBDIR INCLUDEDIR
set -euo pipefail
nm="$1" prefix="$2" libdir="$3" includedir="$4"

status=0
shopt -s nullglob
libraries=("$prefix/$libdir"/lib*.so)
[ ${#libraries[@]} -gt 0 ] || { echo "no shared library in $prefix/$libdir" >&2; exit 1; }
for library in "${libraries[@]}"; do
  seams="$("$nm" -D --defined-only -C "$library" |
           grep -E 'ForTesting|SetDiagnosticSink|SetMaxRowsPerCommit|GetWriterStats' || true)"
  if [ -n "$seams" ]; then
    echo "$library exports testing seams:" >&2
    echo "$seams" >&2
    status=1
  fi
done
for header in host_framework/testing.h gndd_store/tuning.h gndd_store/diagnostic_sink.h; do
  if [ -e "$prefix/$includedir/$header" ]; then
    echo "installed a testing header: $includedir/$header" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "${#libraries[@]} libraries and the headers, without testing seams"
exit "$status"
