"""The staleness verdict in plain Python, for the whole-process comparison.

Fetches the roster with urllib (Basic auth from DUTYLAMP_USER and
DUTYLAMP_PASSWORD), decodes it with json, reads each last activity as CEST
(UTC+2) with datetime and prints every entry more than 1471 whole minutes
old as the check does; exit status 2 when there is one, else 0.
"""
import base64
import datetime
import json
import os
import sys
import urllib.request

CEST = datetime.timezone(datetime.timedelta(hours=2))


def main():
    request = urllib.request.Request(sys.argv[1])
    credentials = f"{os.environ.get('DUTYLAMP_USER', '')}:{os.environ.get('DUTYLAMP_PASSWORD', '')}"
    request.add_header("Authorization", "Basic " + base64.b64encode(credentials.encode()).decode())
    with urllib.request.urlopen(request) as response:
        roster = json.load(response)
    now = datetime.datetime.now(datetime.timezone.utc)
    lines = []
    for entry in roster:
        text = entry["last_active"]
        form = "%Y-%m-%d %H:%M:%S.%f" if "." in text else "%Y-%m-%d %H:%M:%S"
        last = datetime.datetime.strptime(text, form).replace(tzinfo=CEST)
        minutes = int((now - last).total_seconds() // 60)
        if minutes > 1471:
            lines.append(f"{entry['email']} has not updated the xmpp link within last {minutes} minutes")
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 2 if lines else 0


if __name__ == "__main__":
    sys.exit(main())
