#!/usr/bin/env bash
# check_format.sh [--fix] [file...]: checks that the C++ sources (src/,
# tests/, bench/, fuzz/, tools/; default: every tracked .cpp and .h) are laid
# out as .clang-format says. Lists each file that differs with the number of
# its lines that would change, and exits 1 when any does. With --fix, formats
# those files in place instead. The .inl tables are laid out by hand and not
# checked.
#
# The layout depends on the formatter's version: this uses clang-format 14,
# Debian 12's (the clang-format-14 package, installed by setup.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi

format=clang-format-14
if ! command -v "$format" >/dev/null; then
  source "$root/scripts/setup.sh"
fi
[ -f .clang-format ] || { echo "[format] no .clang-format in $root"; exit 1; }
"$format" --style=file --dump-config >/dev/null || { echo "[format] .clang-format does not parse"; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h')
fi
[ ${#files[@]} -gt 0 ] || { echo "[format] no files to check"; exit 1; }

if [ $fix -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$format" -i --style=file
  echo "[format] formatted ${#files[@]} files"
  exit 0
fi

# The files that differ, found by the formatter in batches (one process for
# many files: its start costs more than checking a file); then, for those
# only, one line each: "<lines that change> <file>" (the lines the formatter
# would add, when it only adds).
batch=$(( (${#files[@]} + 4 * $(nproc) - 1) / (4 * $(nproc)) ))
[ "$batch" -le 64 ] || batch=64
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -n "$batch" -P "$(nproc)" "$format" --dry-run --style=file 2>"$report"; then
  grep -v "code should be clang-formatted" "$report" | head -n 20 || true
  echo "[format] $format failed"
  exit 1
fi
check_one() {
  local d n
  d="$("$1" --style=file "$2" | diff "$2" - || true)"
  [ -n "$d" ] || return 0
  n="$(grep -c '^<' <<<"$d" || true)"
  [ "$n" -gt 0 ] || n="$(grep -c '^>' <<<"$d" || true)"
  echo "$n $2"
}
export -f check_one
differ="$(sed -nE 's/^(.+):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*$/\1/p' "$report" | sort -u |
  tr '\n' '\0' | xargs -0 -r -n 1 -P "$(nproc)" bash -c 'check_one "$0" "$1"' "$format" | sort -k2)"
if [ -n "$differ" ]; then
  echo "$differ" | sed 's/^\([0-9]*\) \(.*\)$/[format] \2: \1 lines differ/'
  echo "[format] $(echo "$differ" | wc -l) of ${#files[@]} files differ from .clang-format" \
    "($(echo "$differ" | awk '{ n += $1 } END { print n }') lines); scripts/check_format.sh --fix formats them"
  exit 1
fi
echo "[format] ${#files[@]} files as .clang-format lays them out"
