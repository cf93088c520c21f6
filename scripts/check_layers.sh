#!/usr/bin/env bash
# The folders of src/ are layers: a file includes only its own folder and the
# folders of the layers below it. Prints every include that points up (file,
# line, include, both layers) and fails when there is one.
#
#   scripts/check_layers.sh [root]   (root: the project root, default: here)
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

# Bottom to top; folders on one line share a layer. The folders of the
# bottom layer stand alone: each includes only itself.
LAYERS=(
  "platform json compat"
  "core"
  "state"
  "input engines"
  "render"
  "scene"
  "perform"
  "library"
  "ui"
  "app"
)

table=""
for i in "${!LAYERS[@]}"; do
  for folder in ${LAYERS[$i]}; do
    table+="$folder=$i "
  done
done

[ -d "$root/src" ] || { echo "[Layers] No src/ folder under $root" >&2; exit 2; }
cd "$root"
grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.inl' \
     '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' src |
awk -v table="$table" '
  BEGIN {
    n = split(table, pairs, " ")
    for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); level[kv[1]] = kv[2] }
    bad = 0
  }
  {
    # src/<folder>/...:<line>:#include "<target>/..."
    split($0, parts, ":")
    file = parts[1]; line = parts[2]
    split(file, path, "/"); from = path[2]
    match($0, /"[^"]+"/); inc = substr($0, RSTART + 1, RLENGTH - 2)
    split(inc, ipath, "/"); to = ipath[1]
    if (!(from in level)) {
      if (!(from in unknown)) { printf "[Layers] src/%s is in no layer\n", from; unknown[from] = 1; bad++ }
      next
    }
    if (!(to in level) || from == to) next
    if (level[to] > level[from] || (level[to] == level[from] && level[from] == 0)) {
      printf "[Layers] %s:%s includes \"%s\": %s (layer %d) is not below %s (layer %d)\n", \
             file, line, inc, to, level[to] + 1, from, level[from] + 1
      bad++
    }
  }
  END {
    if (bad) { printf "[Layers] %d include(s) point up\n", bad; exit 1 }
  }'
