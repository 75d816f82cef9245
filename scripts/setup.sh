#!/usr/bin/env bash
# setup.sh [bench]: installs what the build and the tests need on a Debian machine, when it is
# missing; with `bench`, also what scripts/bench-run.sh needs. The one list of packages.
# The scripts run it first; one that starts others exports VIDEVU_SETUP_DONE=1 after it, and a
# run that finds it set (and wants no further group) does nothing.
set -euo pipefail
if [ -n "${VIDEVU_SETUP_DONE:-}" ] && [ $# -eq 0 ]; then exit 0; fi

packages=(cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev mandoc bsdextrautils
          g++-mingw-w64-x86-64-posix wine wine64 locales
          dpkg-dev strip-nondeterminism lintian unzip clang-format
          wixl msitools faketime uuid-runtime rpm rpmlint \
          libssl-dev stunnel4 openssl \
          python3 # test.sh reads ctest's reports with it
          clang libclang-rt-dev) # clang and libFuzzer for the fuzz targets
for group in "$@"; do
    case $group in
    bench) packages+=(strace time) ;;
    *) echo "setup: no group $group (there is: bench)" >&2; exit 2 ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Locales the tests run under (wine takes the Windows language and code pages from them;
# vi_VN stands for a language that has no locale name in the method's table).
wanted=(fr_FR.UTF-8 pt_BR.UTF-8 pt_PT.UTF-8 ja_JP.UTF-8 de_DE.UTF-8 vi_VN.UTF-8)
have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
gen=0
for l in "${wanted[@]}"; do
    norm=$(echo "$l" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
    if ! grep -qx "$norm" <<<"$have"; then
        grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" >> /etc/locale.gen
        gen=1
    fi
done
if [ $gen -eq 1 ]; then
    locale-gen >/dev/null
fi
