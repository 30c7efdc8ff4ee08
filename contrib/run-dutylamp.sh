#!/bin/sh
# Runs the check once by hand, the way a scheduler would, and prints its
# verdict and exit status.
#
#   DUTYLAMP_HOST=roster.example.org DUTYLAMP_USER=monitoring sh run-dutylamp.sh
#
# The password is read from DUTYLAMP_PASSWORD_FILE when that is set, else
# asked for without echo and kept in a private temporary file for the run, so
# it never sits in the environment or in the shell's history. The check runs
# with a cleared environment, as schedulers start it, so proxy settings of
# your own shell do not change the result; set them here if you need them.
# TZ defaults to a Central European zone, as in the scheduler examples beside
# this script, because last-activity times are read as CEST through it.
set -eu

plugin=${DUTYLAMP_PLUGIN:-/usr/lib/nagios/plugins/dutylamp}
: "${DUTYLAMP_HOST:?set DUTYLAMP_HOST to the roster host, e.g. roster.example.org}"
: "${DUTYLAMP_USER:?set DUTYLAMP_USER to the service user name}"

password_file=${DUTYLAMP_PASSWORD_FILE:-}
if [ -z "$password_file" ]; then
  umask 077
  password_file=$(mktemp)
  trap 'stty echo 2>/dev/null || true; rm -f "$password_file"' EXIT
  trap 'exit 130' INT TERM
  printf 'password for %s: ' "$DUTYLAMP_USER" >&2
  stty -echo 2>/dev/null || true
  IFS= read -r password || true
  stty echo 2>/dev/null || true
  printf '\n' >&2
  printf '%s' "$password" > "$password_file"
  unset password
fi

status=0
env -i PATH=/usr/bin:/bin TZ="${TZ:-Europe/Berlin}" \
  DUTYLAMP_HOST="$DUTYLAMP_HOST" DUTYLAMP_USER="$DUTYLAMP_USER" \
  DUTYLAMP_PASSWORD_FILE="$password_file" "$plugin" || status=$?
echo "exit status $status"
exit "$status"
