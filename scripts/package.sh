#!/usr/bin/env bash
# Builds what the packages hold and makes them with CPack, reproducibly:
#   build/packages/videvu-VERSION-win64.zip            the Windows installation folder
#   build/packages/videvu-VERSION-x64.msi              the same, as a Windows installer
#   build/packages/videvu_VERSION_amd64.deb            the Linux installation under /opt/kvx
#   build/packages/videvu-VERSION.x86_64.rpm           the same, as an RPM
#   build/packages/videvu-VERSION-linux-x86_64.tar.gz  the same installation folder
#   build/packages/SHA256SUMS
# Times inside come from SOURCE_DATE_EPOCH, by default the time of the last commit (of the
# files, in a tree unpacked from a source archive without git).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/setup.sh

: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022 # the modes of what the packaging steps create
out=$top/build/packages
rm -rf "$out"
mkdir -p "$out"

log=$top/build/package.log
quiet() { "$@" >"$log" 2>&1 || { cat "$log"; echo "package: failed: $*" >&2; exit 1; }; }
for preset in windows linux-release; do
    echo "== $preset"
    quiet cmake --preset "$preset"
    quiet cmake --build --preset "$preset" -j2 --target shipped
    quiet cpack --preset "$preset"
done
rm -rf "$out/_CPack_Packages"

# CPack's archives keep the staging folder's file order and owners: sort them, owners root.
cd "$out"
strip-nondeterminism -t zip -T "$SOURCE_DATE_EPOCH" ./*.zip
# The MSI: the zip's files (scripts/msi.sh).
for zip in ./*-win64.zip; do
    version=${zip#./videvu-}
    version=${version%-win64.zip}
    tmp=$(mktemp -d)
    unzip -q "$zip" -d "$tmp"
    "$top/scripts/msi.sh" "$tmp" "$version" "videvu-$version-x64.msi"
    rm -rf "$tmp"
done
for tgz in ./*.tar.gz; do
    tmp=$(mktemp -d)
    tar -xpzf "$tgz" -C "$tmp"
    (cd "$tmp" && find . -mindepth 1 -printf '%P\n' | sort |
        tar --no-recursion -T - --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
            --format=gnu -cf -) | gzip -9n >"$tgz"
    rm -rf "$tmp"
done
sha256sum -- *.zip *.msi *.deb *.rpm *.tar.gz >SHA256SUMS
echo "== packages in $out"
cat SHA256SUMS
