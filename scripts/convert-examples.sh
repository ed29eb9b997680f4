#!/usr/bin/env bash
# Installs what is missing, builds, and converts the bundled example logs under examples/ to CSV
# files in build/examples-out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install.sh
scripts/build.sh release

output=build/examples-out
rm -rf "$output"
mkdir -p "$output"
build/release/src/pellomar \
    --dbc-can1=examples/dbc/can1-engine.dbc \
    --dbc-can2=examples/dbc/can2-j1939.dbc \
    --dbc-lin1=examples/dbc/lin1-body.dbc \
    --password-file=examples/passwords.json \
    --output-directory="$output" \
    examples/logs

echo
echo "CSV files written under $output:"
find "$output" -name '*.csv' | sort
