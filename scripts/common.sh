# Shared by the scripts: the Debian packages the build needs, installed when missing.
# shellcheck shell=bash
QUORVELIN_PACKAGES="cmake ninja-build g++ g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
binutils-mingw-w64-x86-64 wine64 wine nlohmann-json3-dev googletest libbenchmark-dev util-linux python3 \
clang clang-format libclang-rt-14-dev dpkg-dev"

quorvelin_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

ensure_packages() {
    local missing=()
    for p in $QUORVELIN_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Missing Debian packages: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Installing them needs root: run this script as root, or install them yourself:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Google Benchmark for the Windows build: Debian ships the library for the host only, so the windows
# preset builds it from the sources of the very Debian package the native build links (the way GoogleTest
# is built from /usr/src/googletest). They are fetched once with `apt-get source` into build/sources/,
# which cmake/thirdparty.cmake looks in; a deb-src entry for the machine's Debian archive is added first
# when apt has none. Without them the windows preset builds no benchmarks and says so.
quorvelin_benchmark_source() { echo "$(quorvelin_root)/build/sources/benchmark"; }

ensure_benchmark_source() {
    local dest version parent
    dest=$(quorvelin_benchmark_source)
    [ -f "$dest/CMakeLists.txt" ] && return 0
    version=$(dpkg-query -W -f='${source:Version}' libbenchmark-dev 2>/dev/null || true)
    [ -n "$version" ] || { echo "libbenchmark-dev is not installed" >&2; return 1; }
    if [ "$(id -u)" -ne 0 ] && ! apt-get source --print-uris "benchmark=$version" >/dev/null 2>&1; then
        echo "Fetching the Google Benchmark sources for the windows preset needs a deb-src entry in apt's" >&2
        echo "sources (run this script as root to have one added), then: apt-get source benchmark=$version" >&2
        echo "unpacked as $dest" >&2
        return 1
    fi
    if ! apt-get source --print-uris "benchmark=$version" >/dev/null 2>&1; then
        add_debian_source_entries
        apt-get update
    fi
    parent=$(dirname "$dest")
    mkdir -p "$parent"
    local work
    work=$(mktemp -d "$parent/fetch.XXXXXX")
    (cd "$work" && apt-get source --only-source "benchmark=$version" >/dev/null)
    rm -rf "$dest"
    mv "$work"/benchmark-*/ "$dest"
    rm -rf "$work"
    echo "Google Benchmark $version sources for the windows preset: $dest"
}

# deb-src twins of the machine's Debian entries (deb822 .sources files or one-line sources.list).
add_debian_source_entries() {
    local out=/etc/apt/sources.list.d/quorvelin-deb-src.sources
    : >"$out"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$out" ] || continue
        grep -q 'debian' "$f" || continue
        sed -e 's/^Types:.*/Types: deb-src/' "$f" >>"$out"
        echo >>"$out"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/quorvelin-deb-src.list
    fi
    [ -s "$out" ] || rm -f "$out"
}
