#!/bin/sh
# Seeds of the code-set table target from tables the build wrote, one of each kind, each
# opened through a link (the target's input: name \n aliases \0 link \0 table).
set -e
ucv=$1 out=$2
mkdir -p "$out"
for t in 1252 1047 932 939 EUCJP; do
    { printf 'LINK\n\0TAB\0'; cat "$ucv/$t"; } > "$out/$t"
done
# By an alias, and a link that points at itself.
{ printf 'latin\nLATIN TAB\n\0TAB\0'; cat "$ucv/1252"; } > "$out/alias"
{ printf 'LINK\n\0LINK\0'; cat "$ucv/ASCII"; } > "$out/loop"
