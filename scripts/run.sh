#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program on the
# simulated controller (the default driver library beside the programs).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build
cd "$BUILD/bin"
# Tarnwell.ini beside the program names libkelvo.so, which drives libbulk.so:
# the simulated controller.
exec ./Tarnwell "$@"
