#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the shell need.
# Only missing packages are installed, so a second run costs one dpkg query.
set -euo pipefail

# The one list of packages: later needs are added here.
PACKAGES=(
  # build
  build-essential cmake pkg-config
  # libraries the shell links
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libsecret-1-dev
  # host names of web addresses (UTS #46)
  libicu-dev
  # the control server's HTTP layer (Boost.Beast and Asio, header-only)
  libboost-dev
  # unit tests
  libgtest-dev libgmock-dev googletest
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # end-to-end tests: X server, D-Bus session, window manager, window driving, screenshots
  xvfb xauth xdotool openbox dbus dbus-x11 x11-utils imagemagick python3
  # suite windows: un-maximizing a window under the window manager
  wmctrl
  # page calls: slow storage made with FUSE (the module is Debian Python's)
  fuse3 python3-fusepy
  ca-certificates
  # the tests' own HTTPS web site makes its certificates; a real keyring and its command line
  openssl gnome-keyring libsecret-tools
  # updates: signature checks, the signing tool of the tests, the Debian package and its install
  libsodium-dev minisign dpkg-dev fakeroot
  # the Debian package: its dependency for updates run by a user who is not root, and its check
  pkexec lintian
  # the updater benchmark's floor
  curl
  # locale sources for localedef: the control server in a Turkish locale
  locales
)
# The MCP client of the tests runs on node; a machine that has node and npm already keeps them
# (Debian's nodejs would conflict with them).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "deps.sh: not a Debian system; install the equivalents of: ${PACKAGES[*]}" >&2
  exit 0
fi

# dpkg-query prints nothing for packages it has never heard of, so compare against the list.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null \
  | awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps.sh: all ${#PACKAGES[@]} packages are installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=(env)
elif command -v sudo >/dev/null; then
  as_root=(sudo env)
else
  echo "deps.sh: missing packages (${missing[*]}); run as root or install sudo" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
