# What ./run, ./run-tests and tools/replay-fuzz share: installing the Debian packages that are missing,
# saying which (elsewhere than Debian it lists what is needed and stops), and building quietly.

build_packages=(cmake ninja-build g++ pkg-config libncurses-dev libssh-dev libasound2-dev zlib1g-dev)
test_packages=(libgtest-dev libgmock-dev tmux perl clang-format lrzsz ckermit gkermit socat
               libnss-wrapper openssh-client inetutils-telnet telnet alsa-utils vim less vttest)
# The fuzz targets that CI replays are built with clang and its fuzzer runtime.
fuzz_packages=(clang libclang-rt-14-dev)
# Servers that the tests run are unpacked under the build directory, never installed.
server_packages=(openssh-server openssh-sftp-server inetutils-telnetd)

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Mivro needs these packages (Debian names): ${missing[*]}" >&2
        return 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Mivro needs these packages, and installing them needs root (there is no sudo):" >&2
            echo "    apt-get update && apt-get install ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing missing packages: ${missing[*]}"
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            "${missing[@]}" >/dev/null; then
        "${sudo[@]}" apt-get update >/dev/null &&
            "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
                "${missing[@]}" >/dev/null
    fi
}

# Runs a configure or build step, showing what it printed only when it fails, and then saying so.
# Ninja's progress lines are left out: what remains is the failed command and the compiler's messages.
build_quietly() {
    local output
    if ! output=$("$@" 2>&1); then
        printf '%s\n' "$output" | grep -Ev '^\[[0-9]+/[0-9]+\] ' >&2
        echo "The build failed: $*" >&2
        return 1
    fi
}

# Unpacks the server packages into $1/peers, once.
unpack_servers() {
    local peers="$1/peers" package
    mkdir -p "$peers/debs"
    for package in "${server_packages[@]}"; do
        [ -e "$peers/.$package" ] && continue
        (cd "$peers/debs" && apt-get download "$package" >/dev/null 2>&1) || {
            echo "Cannot download $package" >&2
            return 1
        }
        dpkg -x "$peers/debs/${package}"_*.deb "$peers" && touch "$peers/.$package"
    done
}
