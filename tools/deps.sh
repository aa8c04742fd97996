#!/usr/bin/env bash
# Install the Debian packages the build and the tests need, when missing.
set -euo pipefail
need=()
# The package test: cpack's dependency scan (dpkg-dev, file), lintian, man.
for p in g++ cmake make pkg-config libgtest-dev libvterm-dev universal-ctags clang libclang-rt-14-dev \
         dpkg-dev file lintian man-db groff-base; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
