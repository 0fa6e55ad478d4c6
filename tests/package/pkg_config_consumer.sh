#!/usr/bin/env bash
# Builds the consumer host with nothing but what pkg-config says of numora, then runs it.
#   pkg_config_consumer.sh PREFIX WORK_DIR CXX
set -euo pipefail
prefix="$1" work="$2" cxx="$3"
src="$(cd "$(dirname "$0")" && pwd)/consumer"

pc="$(find "$prefix" -name numora.pc -print -quit)"
[ -n "$pc" ] || { echo "no numora.pc under $prefix" >&2; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
pkg-config --atleast-version=1.0 numora
echo "numora $(pkg-config --modversion numora)"

rm -rf "$work" && mkdir -p "$work"
libdir="$(pkg-config --variable=libdir numora)"
# shellcheck disable=SC2046  # the flags are words
"$cxx" -std=c++17 "$src/host.cpp" "$src/arrival_store.cpp" $(pkg-config --cflags --libs numora) \
  -Wl,-rpath,"$libdir" -o "$work/numora_consumer"
cd "$work" && ./numora_consumer
