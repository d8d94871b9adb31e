#!/usr/bin/env bash
# Makes `.venv/bin/python -c "import marrowquill"` find the built module:
# a path file in the venv's site-packages names the build's module folder.
set -euo pipefail
cd "$(dirname "$0")/.."
site=$(.venv/bin/python -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
line="$1"
if [[ $(cat "$site/marrowquill.pth" 2>/dev/null) != "$line" ]]; then
  echo "$line" > "$site/marrowquill.pth"
fi
