#!/bin/sh
# The demo's calibration program (links 110 and 111): says how it was started, on standard
# error (the library gives a started program /dev/null as its output).
echo "calibrate: started in $(pwd) with: $*" >&2
