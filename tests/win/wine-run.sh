#!/bin/sh
# Runs one Windows program of the test build under wine. The prefix, HOME and the wine server
# are the test run's own (run-tests.sh sets them up): wine ties its Documents and Downloads to
# the HOME that created the prefix, so a test must never run in the user's.
if [ -z "$WINEPREFIX" ] || [ -z "$PELLIMO_WINE_RUN" ]; then
  echo "wine-run.sh: run the Windows tests through tests/win/run-tests.sh" >&2
  exit 2
fi
WINEDEBUG=${WINEDEBUG:--all} exec "$PELLIMO_WINE" "$@"
