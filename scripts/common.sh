# Shared by run.sh and test.sh: install what is missing, configure, build.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARNWELL_BUILD_DIR:-$ROOT/build}
JOBS=${TARNWELL_JOBS:-$(nproc)}

PACKAGES=(build-essential cmake pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev googletest libbenchmark-dev clang libsane-dev libsane1)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# Line tables only: enough for every backtrace and sanitizer report, and the
# build takes a tenth less time than with full debug information.
OPT_FLAGS="-O2 -g1 -DNDEBUG"

build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$OPT_FLAGS" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$OPT_FLAGS" "$@"
  cmake --build "$BUILD" -j "$JOBS"
}
