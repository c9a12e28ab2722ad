#!/usr/bin/env bash
# Installs what Ruvanta needs (Debian 12), builds it, and either installs and
# starts it ("run"), or runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan/) and then under ThreadSanitizer
# (in build-tsan/) ("test"; "tsan" runs the second half alone).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev fontconfig fonts-dejavu-core
    libpcap-dev
    iproute2 iptables dnsmasq-base
    locales
    xdg-utils
    poppler-utils
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

jobs=$(nproc)

# Builds in folder $1 with the sanitizer options that follow and runs every
# test there.
build_and_test() {
    local folder=$1
    shift
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUVANTA_WERROR=ON "$@"
    cmake --build "$folder" -j "$jobs"
    (
        cd "$folder"
        # A fresh, empty temporary folder and a random order: a test that leans on
        # what an earlier run or another test left behind fails here, not on a
        # user's machine.
        # Right under /tmp and open to every user like /tmp itself: some tests run
        # children as a plain user, who could not enter a caller's private TMPDIR.
        TMPDIR=$(mktemp -d /tmp/ruvanta-tests-XXXXXX)
        chmod 1777 "$TMPDIR"
        export TMPDIR
        trap 'rm -rf "$TMPDIR"' EXIT
        ctest --output-on-failure -j "$jobs" --schedule-random
    )
}

case "${1:-}" in
run)
    install_packages
    prefix=/usr/local
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUVANTA_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX="$prefix"
    cmake --build build-release -j "$jobs"
    # The install makes the launcher root's and set-user-ID; at start it
    # splits off the probe helper, which keeps only raw network access, and
    # starts the window program as the user who started it, with none.
    as_root cmake --install build-release
    if [ "$(id -u)" -ne 0 ]; then
        exec "$prefix/bin/ruvanta"
    elif [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        exec runuser -u "$SUDO_USER" -- "$prefix/bin/ruvanta"
    fi
    echo "Installed $prefix/bin/ruvanta. Ruvanta does not run as root: start it as a desktop user, from the desktop's menu or with 'ruvanta'."
    ;;
test)
    install_packages
    build_and_test build-asan -DRUVANTA_SANITIZE=ON
    build_and_test build-tsan -DRUVANTA_TSAN=ON
    ;;
tsan)
    install_packages
    build_and_test build-tsan -DRUVANTA_TSAN=ON
    ;;
*)
    echo "usage: $0 run|test|tsan" >&2
    exit 2
    ;;
esac
