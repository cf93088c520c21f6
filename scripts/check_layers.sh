#!/usr/bin/env bash
# The folders of src/ are layers: a file includes only its own folder and the
# folders of the layers below it. Prints every include that points up (file,
# line, include, both layers) and fails when there is one.
#
# Inside a folder the modules keep an order too: no circle of includes. A
# module is a header with its source and inline files of the same name
# (x.h, x.cpp, x.inl), and a private header x_internal.h belongs to x. A
# circle is printed as the modules in it and the includes of one round.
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
  }' || status=1

# Circles inside a folder: Tarjan's strongly connected components over the
# modules of each folder; a component of more than one module is a circle.
grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.inl' \
     '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' src | LC_ALL=C sort -t: -k1,1 -k2,2n |
awk '
  # src/render/x.cpp -> render/x; render/y_internal.h -> render/y
  function module(path) {
    sub(/^src\//, "", path)
    sub(/\.(h|hpp|cpp|inl)$/, "", path)
    sub(/_internal$/, "", path)
    return path
  }
  function folder(m,    p) { split(m, p, "/"); return p[1] }
  function visit(v,    ws, n, i, w, c, size, list) {
    order[v] = low[v] = ++counter
    stack[++sp] = v; onstack[v] = 1
    n = split(adj[v], ws, " ")
    for (i = 1; i <= n; i++) {
      w = ws[i]
      if (!(w in order)) { visit(w); if (low[w] < low[v]) low[v] = low[w] }
      else if (onstack[w] && order[w] < low[v]) low[v] = order[w]
    }
    if (low[v] != order[v]) return
    size = 0; list = ""
    do {
      c = stack[sp--]; onstack[c] = 0; part[c] = v; size++
      list = c " " list
    } while (c != v)
    if (size > 1) report(v, size, list)
  }
  # The members, then the shortest round from v back to v inside the circle.
  function report(v, size, list,    q, head, tail, u, ws, n, i, w, seen, prev, path, k) {
    circles++
    printf "[Layers] src/%s: %d modules include each other in a circle:%s\n", folder(v), size, " " sortwords(list)
    head = 1; tail = 0; q[++tail] = v; seen[v] = 1
    while (head <= tail) {
      u = q[head++]
      n = split(adj[u], ws, " ")
      for (i = 1; i <= n; i++) {
        w = ws[i]
        if (part[w] != v) continue
        if (w == v) { prev[v] = u; head = tail + 1; break }
        if (!(w in seen)) { seen[w] = 1; prev[w] = u; q[++tail] = w }
      }
    }
    # path[1] = v, path[2] = the module before it, ..., path[k] = the one after it
    k = 0; w = v
    do { path[++k] = w; w = prev[w] } while (w != v)
    printf "[Layers]   %s\n", via[v, path[k]]
    for (i = k; i >= 2; i--)
      printf "[Layers]   %s\n", via[path[i], path[i - 1]]
  }
  function sortwords(text,    ws, n, i, j, t, out) {
    n = split(text, ws, " ")
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && ws[j - 1] > ws[j]; j--) { t = ws[j]; ws[j] = ws[j - 1]; ws[j - 1] = t }
    out = ws[1]
    for (i = 2; i <= n; i++) out = out " " ws[i]
    return out
  }
  {
    split($0, parts, ":")
    file = parts[1]; line = parts[2]
    match($0, /"[^"]+"/); inc = substr($0, RSTART + 1, RLENGTH - 2)
    from = module(file); to = module("src/" inc)
    if (!(from in known)) { known[from] = 1; nodes[++count] = from }
    if (folder(from) != folder(to) || from == to || ((from, to) in via)) next
    via[from, to] = file ":" line " includes \"" inc "\""
    adj[from] = adj[from] " " to
  }
  END {
    for (i = 1; i <= count; i++)
      if (!(nodes[i] in order)) visit(nodes[i])
    if (circles) { printf "[Layers] %d circle(s) of includes inside a folder\n", circles; exit 1 }
  }' || status=1
exit "${status:-0}"
