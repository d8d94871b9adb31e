#!/usr/bin/env bash
# Brings a fresh machine up to what the build and the tests need.
# Quick when everything is already there: it only checks.
# `setup.sh fuzz` also brings the clang and libFuzzer that `make fuzz` needs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build ccache pkg-config libssl-dev libicu-dev libre2-dev
          libxxhash-dev libtomlplusplus-dev libgtest-dev libgmock-dev libbenchmark-dev)
if [[ ${1:-} == fuzz ]]; then packages+=(clang-14 libfuzzer-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  # Installed, not merely known (a removed package keeps a status entry).
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] || missing+=("$p")
done
# cmake and ninja may come from pip instead of Debian.
if command -v cmake >/dev/null 2>&1; then missing=("${missing[@]/cmake}"); fi
if command -v ninja >/dev/null 2>&1; then missing=("${missing[@]/ninja-build}"); fi
todo=()
for p in "${missing[@]}"; do [[ -n "$p" ]] && todo+=("$p"); done
if ((${#todo[@]})); then
  echo "setup: installing ${todo[*]}"
  sudo_cmd=""
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${todo[@]}" >/dev/null
fi

python_313() {
  local c
  for c in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.13*/bin/python3.13 \
           "$(command -v python3.13 2>/dev/null || true)" /usr/bin/python3.13 /usr/local/bin/python3.13; do
    if [[ -n "$c" && -x "$c" ]] && "$c" -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
      echo "$c"; return 0
    fi
  done
  return 1
}

if [[ ! -x .venv/bin/python ]] || ! .venv/bin/python -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
  py=$(python_313) || { echo "setup: no CPython 3.13 found" >&2; exit 1; }
  echo "setup: making .venv from $py"
  rm -rf .venv
  "$py" -m venv .venv
fi
# The test packages, pinned in requirements-test.txt. The stamp holds the
# hash of the file it was made for, so any changed line installs again.
deps=$(sha256sum requirements-test.txt | cut -d' ' -f1)
if [[ $(cat .venv/.deps-ok 2>/dev/null) != "$deps" ]]; then
  .venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-test.txt
  echo "$deps" > .venv/.deps-ok
fi
