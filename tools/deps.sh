#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Packages already
# present are skipped; the package lists are refreshed only when something is
# missing.
#
# Usage: deps.sh [bench]
#   bench  also installs the storage engine's peers that the benchmarks
#          compare against (SQLite, LMDB, Berkeley DB), and the profilers
#          that say where a row's time goes (perf, strace).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  uuid-dev libcrypto++-dev libpugixml-dev
  libcurl4-openssl-dev libcpprest-dev libssl-dev python3 openssl
  libcairo2-dev fontconfig fonts-liberation cups-client poppler-utils
  libgtk-3-dev libxtst-dev xvfb xauth imagemagick
  libssh-dev rclone openssh-client openssh-sftp-server
  dpkg-dev fakeroot lintian
)
case "${1:-}" in
  "") ;;
  bench) packages+=(libsqlite3-dev liblmdb-dev libdb5.3++-dev linux-perf strace) ;;
  *)
    echo "usage: $0 [bench]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
