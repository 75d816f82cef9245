#!/usr/bin/env bash
# msi.sh FOLDER VERSION OUT.msi: the Windows installer (wixl, packaging/videvu.wxs) of an
# installation folder (the unpacked zip), the same bytes for the same folder and
# SOURCE_DATE_EPOCH. scripts/package.sh makes the release's; the package test one of a
# later version, to upgrade to.
set -euo pipefail
src=$1 version=$2 out=$3
top=$(cd "$(dirname "$0")/.." && pwd)
: "${SOURCE_DATE_EPOCH:?}"
export TZ=UTC LC_ALL=C
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The options files go into components of their own (see videvu.wxs); the rest from a list
# that wixl-heat makes of the folder, in a fixed order.
cp -r "$src" "$tmp/progs"
mkdir "$tmp/conf"
mv "$tmp/progs/methods/videvu.opts" "$tmp/progs/localopts" "$tmp/conf/"
find "$tmp" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
# wixl-heat names folders at random: they are numbered in its (fixed) order instead.
(cd "$tmp/progs" && find . -type f | sort |
    wixl-heat -p ./ --directory-ref INSTALLDIR --component-group Programs --var var.Src --win64) |
    awk 'sub(/Id="dir[0-9A-F]+"/, "Id=\"dir" n + 1 "\"") { n++ } { print }' >"$tmp/files.wxs"

# The product code is a name-based UUID of the version (a later version is another product,
# which a major upgrade replaces); the package code one of the contents as well.
sum=$(cd "$tmp" && find progs conf -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -c1-64)
product=$(uuidgen --sha1 --namespace @url --name "https://example.org/videvu/$version")
package=$(uuidgen --sha1 --namespace @url --name "https://example.org/videvu/$version/$sum")
# wixl stamps the summary and the tables with the clock: it reads SOURCE_DATE_EPOCH's time
# instead, stopped.
at=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
# (It takes sources relative to the folder it runs in.)
cd "$tmp"
faketime -f "$at" wixl -a x64 -D Version="$version" -D ProductCode="$product" \
    -D Src=progs -D Conf=conf -D Win64=yes -o videvu.msi "$top/packaging/videvu.wxs" files.wxs \
    2>wixl.log || { cat wixl.log; exit 1; }
# wixl drops Permanent and NeverOverwrite: the options files' components get them here
# (64-bit 256 + permanent 16 + never overwrite 128), so that an upgrade or a removal leaves a
# site's edits. Then the package code.
faketime -f "$at" msibuild videvu.msi \
    -q "UPDATE \`Component\` SET \`Attributes\` = 400 WHERE \`Component\` = 'SiteOptions' OR \`Component\` = 'SiteLocalopts'" \
    -s "videvu, the job-execution method for jobs on the QZB mainframe" "videvu developers" "x64;1033" "{${package^^}}"
cd - >/dev/null
mv "$tmp/videvu.msi" "$out"
