#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program on the
# simulated controller (the default driver library beside the programs).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build
cd "$BUILD/bin"
if [ -x ./Tarnwell ]; then
  exec ./Tarnwell "$@"
elif [ -x ./Fennick ]; then
  echo "The main program is not built yet; starting the driver test tool on the simulated controller."
  exec ./Fennick "$@"
else
  echo "Built the libraries; no program to start yet (see README)."
fi
