#!/usr/bin/env bash
# Installs the Debian packages Kelp needs to build, test and run, when any is missing.
set -euo pipefail
packages=(build-essential cmake pkg-config clang libclang-rt-14-dev libgtest-dev libgmock-dev
    libbenchmark-dev libvterm-dev libgdbm-dev libpcre2-dev libgmime-3.0-dev zip unzip python3 tmux mutt
    groff-base)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
