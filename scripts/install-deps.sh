#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need,
# only those that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkgconf ccache
  qt6-base-dev qt6-base-private-dev libre2-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run: X11 platform plugin deps come with qt6-base-dev; the capability tool
  libcap2-bin
  # tests: namespaces, DNS server, mount namespaces, X server, screenshots, clicks
  iproute2 dnsmasq-base util-linux procps nftables iputils-ping
  xvfb xauth x11-utils imagemagick xdotool
  # tests: a desktop session a screen reader could use (session bus, AT-SPI)
  dbus at-spi2-core python3-pyatspi
  # tests and benchmarks: the traceroute and fping the engines are compared
  # with, strace for the probe engine's system calls
  traceroute fping strace
  # fuzzing: clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # style checks: the formatter and the naming check
  clang-format clang-tidy
  # packaging: dpkg-shlibdeps, the metadata and package checks, and the
  # clean Debian root the package test installs it in
  dpkg-dev appstream desktop-file-utils lintian mmdebstrap curl
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
