#!/usr/bin/env bash
# The main job: build, install into a scratch installation directory and run the method as
# the job manager would.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/setup.sh

cmake --preset linux-release >/dev/null
cmake --build --preset linux-release >/dev/null
inst=$top/build/demo/install
rm -rf "$inst"
cmake --install build/linux-release --prefix "$inst" >/dev/null

# Register the scratch installation in a component location database of its own.
db=$top/build/demo/components
echo "ZANDREL 8.1 $inst kvxadm" >"$db"
export GRENDIX_COMPONENT_FILE=$db

echo "\$ $inst/methods/videvu -t LJ -n 127.0.0.1 -p 5012 -c DEMO -s WS1 -j PAYROLL,42 -d 0,7 'JOB1'"
set +e
"$inst/methods/videvu" -t LJ -n 127.0.0.1 -p 5012 -c DEMO -s WS1 -j PAYROLL,42 -d 0,7 'JOB1'
status=$?
set -e
echo "exit status: $status"
