#!/bin/sh
# The demo's calibration program (links 110 and 111): says how it was started.
echo "calibrate: started in $(pwd) with: $*"
