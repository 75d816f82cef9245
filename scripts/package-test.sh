#!/usr/bin/env bash
# Tests the packages themselves (scripts/package.sh makes them): a second build from a copy of
# the tree in another folder gives the same bytes; the zip unpacked into a scratch folder runs
# under wine and the Debian package unpacked into a scratch root runs natively (-v, and one job
# launched and followed to its end against the gateway simulator), each with nothing set but
# what a site sets; lintian accepts the Debian package. Ends with "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
top=$PWD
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
version=$(sed -n 's/^project(videvu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$pkgs/videvu-$version-win64.zip
deb=$pkgs/videvu_${version}_amd64.deb
tgz=$pkgs/videvu-$version-linux-x86_64.tar.gz

# The files of the tree: with git, what it tracks or would track; else all but build/.
tree_files() {
    git ls-files -z --cached --others --exclude-standard 2>/dev/null ||
        find . -path ./build -prune -o -type f -printf '%P\0'
}

# The same commit built again in another folder: a copy of the tree (with what is not yet
# committed) and its own build folders.
reproducible() {
    local src=$scratch/src
    mkdir -p "$src"
    tree_files | tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$src"
    "$src/scripts/package.sh" >/dev/null || return 1
    (cd "$pkgs" && sha256sum -c "$src/build/packages/SHA256SUMS") &&
        cmp "$pkgs/SHA256SUMS" "$src/build/packages/SHA256SUMS"
}

# The gateway simulator of the Debian package; each launch gets a job that waits, runs and
# ends well.
root=$scratch/root
dpkg -x "$deb" "$root"
. scripts/gateway.sh
start_gateway "$root/opt/kvx/bin/qzbgw" "$scratch/qzbgw.out"
trap 'kill "$gw_pid" 2>/dev/null; wait "$gw_pid" 2>/dev/null; umount "$root/proc" 2>/dev/null' EXIT
job=(-t LJ -n 127.0.0.1 -p "$port" -c SMOKE -s WS1 -j PAYROLL,42 -d 0,7 PAYJOB)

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
    out=$(capture "$@" -v) || return 1
    grep -q "^Installed for group 'kvxadm'\.$" <<<"$out" || return 1
    grep -q "NO MSG" <<<"$out" && return 1
    out=$(capture "$@" "${job[@]}") || return 1
    grep -q '^%JS JOB JOB[0-9]* ENDED OK$' <<<"$out"
}

# A site's edit of the shipped options file: a status query every 0.6 seconds.
pace() { sed -i 's/^CheckInterval = .*/CheckInterval = 0.01/' "$1"; }

wine_smoke() {
    local dir=$scratch/win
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
    for lib in $(ldd "$root/opt/kvx/methods/videvu" 2>/dev/null | grep -o '/[^ ]*'); do
        mkdir -p "$root${lib%/*}" && cp -L "$lib" "$root$lib" || return 1
    done
    mkdir -p "$root/proc" "$root/etc/grendix"
    echo "ZANDREL 8.1 /opt/kvx kvxadm" >"$root/etc/grendix/components"
    pace "$root/etc/kvx/videvu.opts"
    mount --bind /proc "$root/proc" || return 1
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
