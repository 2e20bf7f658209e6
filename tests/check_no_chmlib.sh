#!/usr/bin/env bash
# The library never reads compiled help itself: libkavrolink.so needs no chmlib (no NEEDED
# entry, no chm_* symbol it imports), and the help reader, which does the reading, does.
#   check_no_chmlib.sh LIBRARY READER
set -euo pipefail
library=$1 reader=$2
status=0
if readelf -d "$library" | grep -E 'NEEDED.*libchm'; then
  echo "$library needs chmlib"; status=1
fi
if nm -D --undefined-only "$library" | grep -E ' chm_'; then
  echo "$library imports chmlib's functions"; status=1
fi
# The same checks find chmlib where it is: they can fail. (No grep -q here: it leaves at the
# first match, and with pipefail the writer's SIGPIPE would count as no match.)
readelf -d "$reader" | grep -E 'NEEDED.*libchm' >/dev/null || { echo "$reader does not need chmlib?"; status=1; }
nm -D --undefined-only "$reader" | grep ' chm_open' >/dev/null || { echo "$reader imports no chm_open?"; status=1; }
exit $status
