#!/usr/bin/env bash
# Checks the include rules of the layers, lowest first:
#   platform/ model/ sources/ registration/ processing/ app/core/ app/
# A file includes only headers of its own layer and of layers below it (never tests/ or
# bench/), and only app/ outside app/core/ includes Qt. Prints one line per wrong include
# (file:line: the include) and exits 1 when there is one.
# Usage: scripts/check_layers.sh [source folder]   (default: the folder above scripts/)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

layers="platform model sources registration processing app/core app"
# app/ holds app/core/: scanning it covers both.
folders=()
for l in platform model sources registration processing app; do [ -d "$l" ] && folders+=("$l"); done
[ ${#folders[@]} -gt 0 ] || { echo "check_layers: no layer folder in $root" >&2; exit 2; }

status=0
includes=$(grep -rnHE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${folders[@]}") || status=$?
[ "$status" -le 1 ] || exit 2
sort -t: -k1,1 -k2,2n <<<"$includes" | awk -v layers="$layers" '
    BEGIN { n = split(layers, name, " "); for (i = 1; i <= n; ++i) rank[name[i]] = i }
    # The layer a path lies in (app/core/ before app/), "" when none.
    function layerOf(path,   i, best) {
      best = ""
      for (i = 1; i <= n; ++i)
        if (index(path, name[i] "/") == 1 && length(name[i]) > length(best)) best = name[i]
      if (best == "" && (index(path, "tests/") == 1 || index(path, "bench/") == 1)) best = substr(path, 1, index(path, "/") - 1)
      return best
    }
    # dir/inc with "." and ".." taken out.
    function resolve(dir, inc,   parts, out, k, m, i, s) {
      m = split(dir "/" inc, parts, "/"); k = 0
      for (i = 1; i <= m; ++i) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (k > 0) --k; continue }
        out[++k] = parts[i]
      }
      s = ""
      for (i = 1; i <= k; ++i) s = s (i > 1 ? "/" : "") out[i]
      return s
    }
    function below(r,   i, s) {
      s = ""
      for (i = 1; i <= r; ++i) s = s (i > 1 ? ", " : "") name[i] "/"
      return s
    }
    NF {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
      text = substr(rest, length(line) + 2)
      inc = text; sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", inc)
      quote = substr(inc, 1, 1); inc = substr(inc, 2); sub(/[">].*/, "", inc)
      from = layerOf(file)
      shown = text; sub(/^[[:space:]]+/, "", shown); sub(/[[:space:]]*(\/\/.*)?$/, "", shown)
      if (quote == "<") {
        if (from != "app" && inc ~ /^Qt?[A-Z]/) {
          printf "%s:%s: %s: only app/ outside app/core/ includes Qt (not %s/)\n", file, line, shown, from; ++bad
        }
        next
      }
      to = layerOf(inc)
      if (to == "") {
        dir = file; sub(/\/[^\/]*$/, "", dir)
        to = layerOf(resolve(dir, inc))
      }
      if (to == "") next
      if (to == "tests" || to == "bench" || rank[to] > rank[from]) {
        printf "%s:%s: %s: %s/ includes only %s\n", file, line, shown, from, below(rank[from]); ++bad
      }
    }
    END {
      if (bad) { printf "check_layers: %d wrong include(s)\n", bad; exit 1 }
    }'
echo "check_layers: every include points down"
