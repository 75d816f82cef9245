#!/usr/bin/env bash
# Tests the packages themselves (scripts/package.sh makes them): a second build from a copy of
# the tree in another folder gives the same bytes; the zip unpacked into a scratch folder runs
# under wine and the Debian package unpacked into a scratch root runs natively (-v, and one job
# launched and followed to its end against the gateway simulator), each with nothing set but
# what a site sets; lintian accepts the Debian package. Ends with "N passed, M failed".
#
# The second build, the heaviest step, runs once for each state of the tree's files (a commit
# with its uncommitted changes): build/reproducible/KEY keeps the sums both builds gave, and a
# later run of the same tree whose packages have those sums again builds no copy. A fresh
# checkout (CI) always builds both. The Debian package runs in a chroot with /proc mounted in
# it: that check needs root.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
top=$PWD
scripts/setup.sh || exit 1
export VIDEVU_SETUP_DONE=1 # package.sh, twice, skips it
: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}"
export SOURCE_DATE_EPOCH CCACHE_DISABLE=1
export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix} WINEDEBUG=-all
scratch=$top/build/package-test
umount "$scratch/root/proc" 2>/dev/null
rm -rf --one-file-system "$scratch"
mkdir -p "$scratch"
pkgs=$top/build/packages

passed=0 failed=0
# check NAME COMMAND...: one test; its output shows only when it fails.
check() {
    local name=$1
    shift
    if "$@" >"$scratch/$name.log" 2>&1; then
        echo "ok      package $name"
        passed=$((passed + 1))
    else
        cat "$scratch/$name.log"
        echo "FAILED  package $name"
        failed=$((failed + 1))
    fi
}
summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

if ! scripts/package.sh >"$scratch/package.log" 2>&1; then
    cat "$scratch/package.log"
    failed=1
    summary
    exit 1
fi
# project(VERSION) as CMake read it for the packages' names.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux-release/CMakeCache.txt)
zip=$pkgs/videvu-$version-win64.zip
deb=$pkgs/videvu_${version}_amd64.deb
tgz=$pkgs/videvu-$version-linux-x86_64.tar.gz

# The files of the tree: with git, what it tracks or would track; else all but build/.
tree_files() {
    git ls-files -z --cached --others --exclude-standard 2>/dev/null ||
        find . -path ./build -prune -o -type f -printf '%P\0'
}

# The same commit built again in another folder: a copy of the tree (with what is not yet
# committed) and its own build folders; skipped when this state of the tree gave these same
# packages twice before.
reproducible() {
    local src=$scratch/src key stamp
    key=$(tree_files | sort -z | xargs -0 -r sha256sum -- 2>/dev/null | sha256sum | cut -c1-32)
    stamp=$top/build/reproducible/$key
    if cmp -s "$stamp" "$pkgs/SHA256SUMS"; then
        echo "this tree gave these packages twice before ($stamp)"
        return 0
    fi
    mkdir -p "$src"
    tree_files | tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$src"
    "$src/scripts/package.sh" || { echo "the build in $src failed"; return 1; }
    (cd "$pkgs" && sha256sum -c "$src/build/packages/SHA256SUMS") &&
        cmp "$pkgs/SHA256SUMS" "$src/build/packages/SHA256SUMS" || return 1
    mkdir -p "${stamp%/*}" && cp "$pkgs/SHA256SUMS" "$stamp"
}

# The gateway simulator of the Debian package, started by the first smoke test (not through
# the long build above); each launch gets a job that waits, runs and ends well.
root=$scratch/root
dpkg -x "$deb" "$root"
# shellcheck source=scripts/gateway.sh
. scripts/gateway.sh
gw_pid=
trap '[ -z "$gw_pid" ] || kill "$gw_pid" 2>/dev/null; wait 2>/dev/null; umount "$root/proc" 2>/dev/null' EXIT
# gateway_up: starts the simulator once; fails, saying so, when it is not running.
gateway_up() {
    [ -n "$gw_pid" ] || start_gateway "$root/opt/kvx/bin/qzbgw" "$scratch/qzbgw.out"
    if [ -z "$port" ] || ! kill -0 "$gw_pid" 2>/dev/null; then
        echo "the gateway simulator is not running:"
        cat "$scratch/qzbgw.out"
        return 1
    fi
    job=(-t LJ -n 127.0.0.1 -p "$port" -c SMOKE -s WS1 -j "PAYROLL,42" -d "0,7" PAYJOB)
}

# capture COMMAND...: its output, shown, without the CR of the Windows program's line ends.
capture() {
    local out rc
    out=$(timeout 60 "$@" 2>&1)
    rc=$?
    printf '%s\n' "${out//$'\r'/}" | tee /dev/stderr
    return $rc
}

# run_smoke COMMAND...: -v shows the registration and a catalog text; the job ends well.
run_smoke() {
    local out
    out=$(capture "$@" -v) || { echo "-v failed"; return 1; }
    grep -q "^Installed for group 'kvxadm'\.$" <<<"$out" || { echo "-v showed no registration"; return 1; }
    ! grep -q "NO MSG" <<<"$out" || { echo "a catalog text was missing (NO MSG)"; return 1; }
    out=$(capture "$@" "${job[@]}") || { echo "the job run failed"; return 1; }
    grep -q '^%JS JOB JOB[0-9]* ENDED OK$' <<<"$out" || { echo "the job did not end well"; return 1; }
}

# A site's edit of the shipped options file: a status query every 0.6 seconds.
pace() { sed -i 's/^CheckInterval = .*/CheckInterval = 0.01/' "$1"; }

wine_smoke() {
    local dir=$scratch/win
    gateway_up || return 1
    unzip -q "$zip" -d "$dir" || return 1
    [ ! -e "$dir/bin/credsvc.exe" ] || { echo "the test credential service ships"; return 1; }
    pace "$dir/methods/videvu.opts"
    local db=$scratch/components
    echo "ZANDREL 8.1 Z:${dir//\//\\} kvxadm" >"$db"
    run_smoke env -i PATH="$PATH" HOME="$HOME" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
        GRENDIX_COMPONENT_FILE="Z:${db//\//\\}" wine "$dir/methods/videvu.exe"
}

# The Debian package's tree as its own root, with the libraries the method links and the
# system's /proc (the method finds its installation folder through /proc/self/exe).
deb_smoke() {
    local lib
    gateway_up || return 1
    if [ "$(id -u)" -ne 0 ]; then
        echo "needs root: the package's tree runs as its own root (chroot) with /proc mounted"
        return 1
    fi
    for lib in $(ldd "$root/opt/kvx/methods/videvu" 2>/dev/null | grep -o '/[^ ]*'); do
        mkdir -p "$root${lib%/*}" && cp -L "$lib" "$root$lib" || return 1
    done
    mkdir -p "$root/proc" "$root/etc/grendix"
    echo "ZANDREL 8.1 /opt/kvx kvxadm" >"$root/etc/grendix/components"
    pace "$root/etc/kvx/videvu.opts"
    mount --bind /proc "$root/proc" || { echo "cannot mount /proc in $root (root without CAP_SYS_ADMIN?)"; return 1; }
    run_smoke env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$root" /opt/kvx/methods/videvu
    local rc=$?
    umount "$root/proc"
    return $rc
}

# The tarball holds what the Debian package installs under /opt/kvx.
tarball_layout() {
    diff <(tar -tzf "$tgz" | sed 's|/$||' | sort) \
        <(dpkg-deb -c "$deb" | awk '{print $6}' | sed -n 's|^\./opt/kvx/||p' | sed 's|/$||' |
            grep . | sort)
}

lintian_clean() { lintian --fail-on error,warning "$deb"; }

check reproducible reproducible
check wine-smoke wine_smoke
check deb-smoke deb_smoke
check tarball-layout tarball_layout
check lintian lintian_clean
summary
