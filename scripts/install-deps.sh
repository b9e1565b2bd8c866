#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages and
# the npm registry. Idempotent: does nothing when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libboost1.81-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libsqlite3-dev sqlite3 libsecret-1-dev libcurl4-openssl-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  gpsd-clients locales wrk nginx-light
  xvfb xdotool x11-utils imagemagick socat dbus dbus-x11 gnome-keyring
  chromium fonts-dejavu-core fonts-noto-color-emoji
  libfreetype-dev fonts-open-sans
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "Paquets manquants (installer en root) : ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A French numeric locale for the locale-independence tests.
if command -v locale >/dev/null 2>&1 && ! locale -a 2>/dev/null | grep -qi '^fr_FR.utf8$'; then
  if [ "$(id -u)" = 0 ] && [ -f /etc/locale.gen ]; then
    sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null 2>&1 || true
  fi
fi

# Front-end and browser-test libraries, pinned by package-lock.json.
if [ -f package-lock.json ]; then
  stamp=node_modules/.brelmor-lock
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  fi
fi
