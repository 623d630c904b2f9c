#!/usr/bin/env bash
# Installs every Debian package that the two builds and all tests need.
# Idempotent: packages already present are left alone; safe to run again.
set -euo pipefail

packages=(
  # builds
  cmake ninja-build g++ clang clang-format clang-tidy
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  nlohmann-json3-dev zlib1g-dev libcurl4-openssl-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  # running the Windows build
  wine wine64
  # protocol peers and test helpers
  snmpd snmp cups-ipp-utils dbus msitools wixl libcpp-httplib-dev tinyproxy
  valgrind file python3
  # a network namespace with only loopback (unshare, ip)
  util-linux iproute2
  # Authenticode signatures of the product, and the throwaway certificate of their test
  osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # snmpd's and tinyproxy's packages start system daemons; the tests start their own private ones.
  for daemon in snmpd tinyproxy; do
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$daemon" 2>/dev/null; then
      "${sudo_cmd[@]}" systemctl stop "$daemon" || true
    fi
  done
fi
echo "setup: all packages present"
