#!/bin/sh
# Runs the check once by hand, the way a scheduler would, and prints its
# verdict and exit status.
#
#   DUTYLAMP_HOST=roster.example.org DUTYLAMP_USER=monitoring sh run-dutylamp.sh
#
# An entry counts as stale past 1471 minutes; to try another threshold, as
# the schedulers' examples can set it:
#
#   DUTYLAMP_STALE_AFTER_MINUTES=60 DUTYLAMP_HOST=roster.example.org DUTYLAMP_USER=monitoring sh run-dutylamp.sh
#
# Run it as the user the scheduler runs checks as (nagios for Debian's Nagios
# and Icinga 2), so that a password file that user cannot read shows up here
# as it would there:
#
#   sudo -u nagios env DUTYLAMP_HOST=roster.example.org DUTYLAMP_USER=monitoring \
#     DUTYLAMP_PASSWORD_FILE=/etc/nagios4/dutylamp.password sh run-dutylamp.sh
#
# (as root without sudo: runuser -u nagios -- env ... in the same way).
#
# The password is read from DUTYLAMP_PASSWORD_FILE when that is set, else
# asked for without echo and kept in a private temporary file for the run, so
# it never sits in the environment or in the shell's history.
#
# The check runs with a cleared environment, as schedulers start it, so that
# the settings of your own shell do not change the result. Passed on:
# DUTYLAMP_TIMEOUT (50 seconds when unset, as in the scheduler examples
# beside this script); TZ (a Central European zone when unset, as there,
# because last-activity times are read as CEST through it); and, only when
# set, DUTYLAMP_SCHEME, DUTYLAMP_CA_FILE, DUTYLAMP_PERFDATA and
# DUTYLAMP_STALE_AFTER_MINUTES as the examples set them, and the proxy
# variables HTTP_PROXY, http_proxy, HTTPS_PROXY, https_proxy, NO_PROXY and
# no_proxy, which a scheduler passes when they are set in its own
# environment.
#
# DUTYLAMP_PLUGIN names the check to run; it defaults to the packaged
# /usr/lib/nagios/plugins/dutylamp (from source, /usr/local/lib/nagios/plugins/dutylamp).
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

# The environment for the check, built up in the positional parameters.
set -- PATH=/usr/bin:/bin TZ="${TZ-Europe/Berlin}" \
  DUTYLAMP_HOST="$DUTYLAMP_HOST" DUTYLAMP_USER="$DUTYLAMP_USER" \
  DUTYLAMP_PASSWORD_FILE="$password_file" \
  DUTYLAMP_TIMEOUT="${DUTYLAMP_TIMEOUT-50}"
for name in DUTYLAMP_SCHEME DUTYLAMP_CA_FILE DUTYLAMP_PERFDATA DUTYLAMP_STALE_AFTER_MINUTES \
  HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy; do
  if eval "[ -n \"\${$name+set}\" ]"; then
    eval "set -- \"\$@\" $name=\"\$$name\""
  fi
done

status=0
env -i "$@" "$plugin" || status=$?
echo "exit status $status"
exit "$status"
