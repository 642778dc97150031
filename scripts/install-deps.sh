#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orva needs.
# Does nothing when all of them are present, so `make` stays fast after the first run.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # engine
  nlohmann-json3-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev
  libpolyclipping-dev libpotrace-dev libstb-dev libpugixml-dev libpng-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-calib3d-dev
  libpoppler-private-dev libpoppler-cpp-dev
  # application
  qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev qt6-image-formats-plugins qt6-svg-dev libgl-dev
  # bridge
  libserialport-dev libcpp-httplib-dev libpaho-mqttpp-dev libpaho-mqtt-dev
  libavahi-client-dev libturbojpeg0-dev libssl-dev
  # tests and benchmarks (Xvfb and xcb: the window on a real X server)
  libgtest-dev libgmock-dev libbenchmark-dev mosquitto iproute2 xvfb libxcb1-dev
  # discovery tests: a real mDNS daemon on a private system bus in a namespace
  avahi-daemon avahi-utils dbus
  desktop-file-utils
  # the bridge's web page in a real browser
  chromium chromium-driver python3-selenium
  fonts-dejavu-core fonts-liberation2
  # the Windows program's own code, cross-compiled
  g++-mingw-w64-x86-64
  # lint
  clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
