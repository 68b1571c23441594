#!/usr/bin/env bash
# Runs a test program as an ordinary user (nobody), with no capabilities, in a folder of that user's own:
# for the tests that must see what a user without root's rights sees. Skipped (77) unless run as root.
set -euo pipefail
program=$1
shift
if [ "$(id -u)" != 0 ]; then
  echo "not root: the test runs as this user already"
  exit 77
fi
home=$(mktemp -d /tmp/trovander-user.XXXXXX)
trap 'rm -rf "$home"' EXIT
# The program is copied where the user can reach it: the build folder may lie in a folder only root enters.
cp "$program" "$home/"
chown -R nobody:nogroup "$home"
chmod 0700 "$home"
setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all \
  env -i PATH="$PATH" HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
  ${TROVANDER_SEED:+TROVANDER_SEED=$TROVANDER_SEED} ${TROVANDER_ROUNDS:+TROVANDER_ROUNDS=$TROVANDER_ROUNDS} \
  "$home/$(basename "$program")" "$@"
