#!/usr/bin/env bash
# Runs scripts/check_layers.sh on a tree of one-line files written here and checks that
# it reports exactly the wrong includes, each by file and line.
set -euo pipefail
checker=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# file | include line | expected: ok or bad
cases='
platform/A.cpp|#include "platform/IniFile.h"|ok
platform/B.cpp|#include "model/Workspace.h"|bad
model/A.h|#include "platform/SettingsRegistry.h"|ok
model/B.h|  #  include "sources/LoadFrame.h"  // spaced|bad
model/C.h|#include <vector>|ok
model/form/D.h|#include "model/Host.h"|ok
model/form/E.h|#include "../../app/MainWindow.h"|bad
sources/A.cpp|#include "registration/Fft.h"|bad
sources/B.cpp|#include "Local.h"|ok
sources/C.cpp|#include <QString>|bad
registration/A.cpp|#include "sources/LoadFrame.h"|ok
registration/B.cpp|#include "processing/Wavelets.h"|bad
processing/A.cpp|#include "tests/support/TestSupport.h"|bad
processing/B.cpp|#include <QtCore/QString>|bad
app/core/A.cpp|#include "processing/Wavelets.h"|ok
app/core/B.cpp|#include "app/core/MainForm.h"|ok
app/core/C.cpp|#include "app/MainWindow.h"|bad
app/core/D.cpp|#include <QObject>|bad
app/A.cpp|#include "app/core/MainForm.h"|ok
app/B.cpp|#include <QWidget>|ok
app/C.cpp|#include "bench/Timer.h"|bad
'

expected=""
while IFS='|' read -r file line verdict; do
  [ -n "$file" ] || continue
  mkdir -p "$tree/$(dirname "$file")"
  printf '// fixture\n%s\n' "$line" >"$tree/$file"
  [ "$verdict" = bad ] && expected+="$file:2"$'\n'
done <<<"$cases"

status=0
output=$(bash "$checker" "$tree") || status=$?
reported=$(grep -oE '^[^: ]+:[0-9]+' <<<"$output" | sort)$'\n'
expected=$(sort <<<"${expected%$'\n'}")$'\n'

fail=0
[ "$status" -eq 1 ] || { echo "expected exit status 1, got $status"; fail=1; }
[ "$reported" = "$expected" ] || { echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; fail=1; }
grep -qF 'model/B.h:2: #  include "sources/LoadFrame.h":' <<<"$output" || { echo "the include is not named"; fail=1; }

# The same tree without its wrong files passes.
while IFS='|' read -r file line verdict; do
  [ "$verdict" = bad ] && rm "$tree/$file"
done <<<"$cases"
bash "$checker" "$tree" >/dev/null || { echo "a tree of good includes fails"; fail=1; }

[ "$fail" -eq 0 ] || { echo "$output"; exit 1; }
echo "check_layers_test: ok"
