#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked keyring
# (gnome-keyring's Secret Service; the login keyring is created with a fixed
# test password), under a throw-away home folder, so tests
# touch a real secret store and never the user's own keyring.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brelmor-keyring-XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
export BRELMOR_SECRET_SERVICE=1
exec dbus-run-session -- sh -c '
  printf "brelmor-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  exec "$@"' sh "$@"
