#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring as the Secret Service on the
# current session bus, on a keyring folder of its own. Meant to be started
# inside dbus-run-session, so that the real user's keyring is never touched.
set -euo pipefail

tmp=$(mktemp -d /tmp/cartofolio-keyring.XXXXXX)
trap 'kill "${keyring_pid:-}" 2>/dev/null || true; rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# --foreground keeps the daemon our child, so the trap can stop it.
printf 'cartofolio-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$tmp/keyring.log" 2>&1 &
keyring_pid=$!

owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
        | grep -q 'boolean true'
}
for _ in $(seq 1 100); do
    owned && break
    sleep 0.1
done
if ! owned; then
    echo "gnome-keyring did not take org.freedesktop.secrets:" >&2
    cat "$tmp/keyring.log" >&2
    exit 1
fi

"$@"
