#!/usr/bin/env bash
# Checks the dynamic symbols that an installed library defines.
#   check_exports.sh NM numora LIBRARY   libNumora.so: the Numora class, whole, and nothing
#                                         else. Exporting the class exports its private
#                                         members too; that is what a class exported whole means.
#   check_exports.sh NM gndd LIBRARY     libGNDD.so: the statistics library's five calls, each
#                                         once, and nothing else (no tuning, no diagnostic sink,
#                                         no test hold).
#   check_exports.sh NM framework LIBRARY libhost_framework.so: the framework's classes of
#                                         numora/host/ and host_framework::'s API, without its
#                                         seams, native threads or path helpers.
#   check_exports.sh NM win32 LIBRARY    libwin32_layer.so: the Windows calls it stands in for
#                                         and win32_layer::'s helpers.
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

# Every export matches one of the extended regular expressions after the label, and each
# fixed text in `needed` is among them.
check_list() {
  local label="$1" allowed="$2"; shift 2
  while IFS= read -r symbol; do
    grep -qE -- "$allowed" <<<"$symbol" || { echo "exported but not $label: $symbol" >&2; status=1; }
  done <<<"$exports"
  for needed in "$@"; do
    grep -qF -- "$needed" <<<"$exports" || { echo "missing export: $needed" >&2; status=1; }
  done
  [ "$status" -eq 0 ] && echo "$(wc -l <<<"$exports") exports, all $label"
}

framework_classes='BaseOperation|BaseThread|CCodeOperation|CConfig|CFileOperation|CRegOperation'
framework_classes+='|CStrOperation|CSystemInfo|CVersion|LogHelper|MessageCenter|Singleton|ThreadManager'

check_framework() {
  local internal
  internal="$(grep -E 'host_framework::(seams|native)::|ToNativePath|EndThreadShortage' \
              <<<"$exports" || true)"
  [ -z "$internal" ] || { echo "exports the framework's internals:" >&2; echo "$internal" >&2; status=1; }
  check_list "of the framework's API" \
    "^(($framework_classes)::|(typeinfo|typeinfo name|vtable) for ($framework_classes)\$|host_framework::[A-Z])" \
    "host_framework::WaitForWorkers(" "BaseThread::Run()" "vtable for BaseThread" \
    "CConfig::GetInstance()" "Singleton::GetMessageCenter()" "Singleton::GetThreadManager()" \
    "CCodeOperation::UnicodeToUTF_8("
}

check_win32() {
  check_list "of the Windows calls and win32_layer" \
    "^((GetTickCount|IsWindow|OutputDebugStringA|PostMessageW|SendMessageW)\(|win32_layer::)" \
    "GetTickCount()" "OutputDebugStringA(" "PostMessageW(" "SendMessageW(" \
    "win32_layer::CreateMessageWindow("
}

case "$kind" in
  numora) check_numora ;;
  gndd) check_gndd ;;
  framework) check_framework ;;
  win32) check_win32 ;;
  *) echo "usage: check_exports.sh NM numora|gndd|framework|win32 LIBRARY" >&2; exit 2 ;;
esac
exit "$status"
