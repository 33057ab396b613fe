#!/usr/bin/env bash
# "Show in folder" against a file manager on a session bus of the test's own: a private bus
# that knows no service it could start by itself, so that neither the user's file manager nor
# any installed one ever answers; the only one there is the tests' stub, when they start it.
#   show_in_folder.sh BUILD_DIR
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# A home of its own too: nothing of the user's is read or changed.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
  XDG_CACHE_HOME="$scratch/home/.cache" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$HOME"
export ZELK_PRIVATE_SESSION_BUS=1
exec dbus-run-session --config-file="$scratch/bus.conf" -- \
  "$build/tests/desktop/tst_show_in_folder"
