# The staleness verdict in jq, for the whole-process comparison: each entry
# whose last activity (CEST wall clock, UTC+2) lies more than 1471 whole
# minutes back, printed as the check prints it. Fractions of a second are
# cut off (jq's strptime reads none).
.[]
| ((now - ((.last_active[0:19] | strptime("%Y-%m-%d %H:%M:%S") | mktime) - 7200)) / 60 | floor) as $minutes
| select($minutes > 1471)
| "\(.email) has not updated the xmpp link within last \($minutes) minutes"
