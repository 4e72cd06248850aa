#!/usr/bin/env bash
# Installs the Debian 12 packages that the suite builds and tests with, when missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format libclang-rt-14-dev lld
  libsqlite3-dev libxml2-dev libxml2-utils libpugixml-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  snmp procps perl man-db groff-base systemd
  qt6-base-dev libqt6test6 fonts-liberation fonts-dejavu-core xvfb xauth
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
