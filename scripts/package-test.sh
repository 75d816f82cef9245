#!/usr/bin/env bash
# Tests the packages themselves (scripts/package.sh makes them): a second build from a copy of
# the tree in another folder gives the same bytes; the zip unpacked into a scratch folder and
# the MSI installed into one run under wine, the Debian package unpacked into a scratch root
# and the RPM installed into another run natively (-v, and one job launched and followed to
# its end against the gateway simulator), each with nothing set but what a site sets; the MSI
# is then upgraded to a later version built here, refuses the downgrade and is removed, each
# keeping the site's edits; lintian and rpmlint accept the system packages. Ends with
# "N passed, M failed".
#
# The second build, the heaviest step, runs once for each state of the tree's files (a commit
# with its uncommitted changes): build/reproducible/KEY keeps the sums both builds gave, and a
# later run of the same tree whose packages have those sums again builds no copy. A fresh
# checkout (CI) always builds both. The Debian package and the RPM run in a chroot with /proc
# mounted in it: those checks need root.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
top=$PWD
scripts/setup.sh || exit 1
export VIDEVU_SETUP_DONE=1 # package.sh, twice, skips it
: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}"
export SOURCE_DATE_EPOCH CCACHE_DISABLE=1
export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix} WINEDEBUG=-all
scratch=$top/build/package-test
umount "$scratch/root/proc" "$scratch/rpmroot/proc" 2>/dev/null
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
# The version in the packages' names: VERSION of CMakeLists.txt's project(videvu ...), as
# written (CMake keeps its leading zeros under the policies of 3.25).
project_version() {
    sed 's/#.*//' CMakeLists.txt | tr '\n' ' ' |
        sed -nE 's/.*project\([[:space:]]*videvu[[:space:]][^)]*VERSION[[:space:]]+"?([0-9]+(\.[0-9]+){0,3})"?[[:space:])].*/\1/p'
}
version=$(project_version)
[ -n "$version" ] || { echo "package-test: no project(videvu VERSION ...) in CMakeLists.txt"; failed=1; summary; exit 1; }
zip=$pkgs/videvu-$version-win64.zip
deb=$pkgs/videvu_${version}_amd64.deb
tgz=$pkgs/videvu-$version-linux-x86_64.tar.gz
msi=$pkgs/videvu-$version-x64.msi
rpm=$pkgs/videvu-$version.x86_64.rpm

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
rpmroot=$scratch/rpmroot
trap '[ -z "$gw_pid" ] || kill "$gw_pid" 2>/dev/null; wait 2>/dev/null
      umount "$root/proc" "$rpmroot/proc" 2>/dev/null' EXIT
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

# win_smoke DIR: the method of the Windows installation in DIR, registered there.
win_smoke() {
    local dir=$1 db=$scratch/components
    echo "ZANDREL 8.1 Z:${dir//\//\\} kvxadm" >"$db"
    run_smoke env -i PATH="$PATH" HOME="$HOME" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
        GRENDIX_COMPONENT_FILE="Z:${db//\//\\}" wine "$dir/methods/videvu.exe"
}

wine_smoke() {
    local dir=$scratch/win
    gateway_up || return 1
    unzip -q "$zip" -d "$dir" || return 1
    [ ! -e "$dir/bin/credsvc.exe" ] || { echo "the test credential service ships"; return 1; }
    pace "$dir/methods/videvu.opts"
    win_smoke "$dir"
}

# msiexec ARGS...: wine's, silent; its exit code cut to 8 bits (1603, a failed install: 67).
msiexec() { echo "msiexec $*"; wine msiexec "$@" /qn </dev/null; }

# located WHEN: the installed-programs entry $key names the installed folder $dir.
located() {
    wine reg query "$key" /v InstallLocation </dev/null | tr -d '\r' | grep REG_SZ |
        grep -qiF "Z:${dir//\//\\}" ||
        { echo "the installed-programs entry names no InstallLocation $dir after $1"; return 1; }
}

# The MSI under wine: a silent install into a folder of its own gives the zip's files there and
# an entry in the installed programs; the method runs from it. The site edits the options
# files; an upgrade to a later version (built here, with another sample options file and a
# mark in a shipped file) replaces the programs and keeps the edits; the first version is then
# refused; removal takes the programs and leaves the site's files.
msi_wine() {
    local dir=$scratch/msi later=$scratch/later.msi src=$scratch/later product key
    local next=${version%.*}.$((${version##*.} + 1))
    gateway_up || return 1
    unzip -q "$zip" -d "$src" && echo "later sample" >"$src/methods/videvu.opts" &&
        echo "later build" >>"$src/doc/videvu.txt" &&
        scripts/msi.sh "$src" "$next" "$later" || { echo "cannot build version $next"; return 1; }
    # What an earlier run that stopped half-way left installed.
    msiexec /x "$later" >/dev/null 2>&1
    msiexec /x "$msi" >/dev/null 2>&1

    msiexec /i "$msi" "INSTALLDIR=Z:${dir//\//\\}" || { echo "the install failed"; return 1; }
    diff <(unzip -Z1 "$zip" | grep -v '/$' | sort) <(cd "$dir" && find . -type f -printf '%P\n' | sort) ||
        { echo "the installed files are not the zip's"; return 1; }
    product=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
    key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
    wine reg query "$key" /v DisplayVersion </dev/null | tr -d '\r' | grep -qE "REG_SZ +${version//./\\.}$" ||
        { echo "no entry $key with version $version in the installed programs"; return 1; }
    located "the install" || return 1
    pace "$dir/methods/videvu.opts"
    echo "site" >"$dir/methods/videvu_SITE.opts"
    echo "dateformat = 2" >>"$dir/localopts"
    cp "$dir/methods/videvu.opts" "$dir/localopts" "$scratch/" || return 1
    win_smoke "$dir" || return 1

    # The installed folder is remembered: the upgrade is given none.
    msiexec /i "$later" || { echo "the upgrade to $next failed"; return 1; }
    grep -q "later build" "$dir/doc/videvu.txt" || { echo "the upgrade left the programs"; return 1; }
    kept() {
        cmp "$scratch/videvu.opts" "$dir/methods/videvu.opts" && cmp "$scratch/localopts" "$dir/localopts" &&
            [ -f "$dir/methods/videvu_SITE.opts" ] || { echo "the site's edits are lost after $1"; return 1; }
    }
    kept "the upgrade" || return 1
    key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(msiinfo export "$later" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')"
    located "the upgrade" || return 1
    win_smoke "$dir" || return 1
    ! msiexec /i "$msi" || { echo "the downgrade to $version was not refused"; return 1; }
    grep -q "later build" "$dir/doc/videvu.txt" || { echo "the refused downgrade changed the programs"; return 1; }

    msiexec /x "$later" || { echo "the removal failed"; return 1; }
    [ ! -e "$dir/methods/videvu.exe" ] && [ ! -e "$dir/bin/ucvconv.exe" ] || { echo "the removal left the programs"; return 1; }
    kept "the removal"
}

# chroot_smoke ROOT: a system package's tree as its own root, with the libraries the method
# links and the system's /proc (the method finds its installation folder through
# /proc/self/exe).
chroot_smoke() {
    local root=$1 lib
    gateway_up || return 1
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
as_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    echo "needs root: the package's tree runs as its own root (chroot) with /proc mounted"
    return 1
}
deb_smoke() { as_root && chroot_smoke "$root"; }

# The RPM installed by rpm into an empty root (its own database there; the system's libraries
# it would ask for are not in that root); its options files are configuration that an upgrade
# keeps.
rpm_smoke() {
    as_root || return 1
    rpm --root "$rpmroot" --initdb && rpm --root "$rpmroot" -i --nodeps "$rpm" || return 1
    diff <(printf '%s\n' "cn /etc/kvx/localopts" "cn /etc/kvx/videvu.opts") \
        <(rpm --root "$rpmroot" -q --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' videvu | grep '^c') ||
        { echo "the options files are not %config(noreplace)"; return 1; }
    chroot_smoke "$rpmroot"
}

# deb_members: the names in the Debian package's file system archive ("./opt/kvx/", ...).
deb_members() { dpkg-deb --fsys-tarfile "$deb" | tar -t; }

# The tarball holds what the Debian package installs under /opt/kvx.
tarball_layout() {
    diff <(tar -tzf "$tgz" | sed 's|/$||' | sort) \
        <(deb_members | sed -n 's|^\./opt/kvx/||p' | sed 's|/$||' |
            grep . | sort)
}

# The RPM holds the Debian package's files but Debian's own (copyright, changelog, lintian's)
# and the system's folders, which rpm leaves to the system's own packages.
rpm_layout() {
    diff <(rpm -qlp "$rpm" | sort) \
        <(deb_members | sed 's|^\.||; s|/$||' | grep . |
            grep -v -e '^/usr/share/doc' -e '^/usr/share/lintian' |
            grep -vx -e /etc -e /opt -e /usr -e /usr/share -e '/usr/share/man\(/man1\)\?' | sort)
}

lintian_clean() { lintian --fail-on error,warning "$deb"; }
rpmlint_clean() { rpmlint -c "$top/packaging/rpmlint.toml" "$rpm"; }

check reproducible reproducible
check wine-smoke wine_smoke
check msi-wine msi_wine
check deb-smoke deb_smoke
check rpm-smoke rpm_smoke
check tarball-layout tarball_layout
check rpm-layout rpm_layout
check lintian lintian_clean
check rpmlint rpmlint_clean
summary
