#!/bin/sh
# Runs an end-to-end test binary on a private X server, so that it needs no desktop. The binary
# itself cuts off the session bus, so it never meets a running Pellimo. Listing needs no display.
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
