#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is there. Then checks that
# clang can link a fuzz target, whose runtimes come in a package that clang only recommends.
set -euo pipefail

packages=(g++ clang libclang-rt-14-dev cmake ninja-build pkg-config libgtest-dev libmbedtls-dev
          libstb-dev zlib1g-dev libexpat1-dev libpcre2-dev)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log"; then
    cat "$probe/log" >&2
    echo "clang++ cannot link with -fsanitize=fuzzer,address: install libclang-rt-14-dev" \
         "(apt-get install libclang-rt-14-dev)" >&2
    exit 1
fi
