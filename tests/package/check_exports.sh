#!/usr/bin/env bash
# Checks the dynamic symbols that an installed library defines.
#   check_exports.sh NM numora LIBRARY   libNumora.so: the Numora class, whole, and nothing
#                                         else. Exporting the class exports its private
#                                         members too; that is what a class exported whole means.
#   check_exports.sh NM gndd LIBRARY     libGNDD.so: the statistics library's five calls, each
#                                         once, and nothing else (no tuning, no diagnostic sink,
#                                         no test hold).
set -euo pipefail
nm="$1" kind="$2" library="$3"

exports="$("$nm" -D --defined-only -C "$library" | sed -E 's/^[0-9a-f]* +[A-Za-z] //')"
[ -n "$exports" ] || { echo "$library exports nothing" >&2; exit 1; }
status=0

check_numora() {
  while IFS= read -r symbol; do
    case "$symbol" in
      NUMORA_1) ;;  # the version node itself
      *@@NUMORA_1) name="${symbol%@@NUMORA_1}"
        case "$name" in
          Numora::* | "virtual thunk to Numora::"* | "non-virtual thunk to Numora::"* | \
          "vtable for Numora" | "VTT for Numora" | "typeinfo for Numora" | \
          "typeinfo name for Numora" | "construction vtable for "*-in-Numora) ;;
          *) echo "exported but not the class's: $name" >&2; status=1 ;;
        esac ;;
      *) echo "exported without the NUMORA_1 version: $symbol" >&2; status=1 ;;
    esac
  done <<<"$exports"

  for needed in "Numora::GetInstance()" "Numora::_pInstance" "Numora::Start()" "Numora::Stop()" \
    "Numora::ForcePostData(int)" "Numora::ForcePostDataProc(int)" \
    "Numora::SendDeviceEvent(void*, void*)" "Numora::SendFunctionStatistic(char const*, char const*, " \
    "Numora::NumoraFunc(StatisticFuncID, char const*, " "Numora::SendStatisticFuncEventProc(" \
    "Numora::Numora(Numora const&)" "Numora::operator=(Numora const&)" "vtable for Numora" \
    "typeinfo for Numora"; do
    grep -qF -- "$needed" <<<"$exports" || { echo "missing export: $needed" >&2; status=1; }
  done
  [ "$status" -eq 0 ] && echo "$(wc -l <<<"$exports") exports, all of the Numora class"
}

check_gndd() {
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
}

case "$kind" in
  numora) check_numora ;;
  gndd) check_gndd ;;
  *) echo "usage: check_exports.sh NM numora|gndd LIBRARY" >&2; exit 2 ;;
esac
exit "$status"
