# Installs the Debian packages named as arguments that are not there yet,
# with sudo when not root, and holds the lists of packages the commands need:
# the one place they are named. Sourced by the scripts in this folder. Every
# name exists in Debian 12 and 13 alike (the unversioned ones where there are).
require_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "installing: ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The game alone (scripts/play, the CMake build).
build_packages=(build-essential cmake pkg-config libncurses-dev)
# The Debian package (scripts/package), beside build_packages; fakeroot for
# Debian 12's dpkg, which builds as root when the package does not say.
package_packages=(debhelper dpkg-dev lintian fakeroot)
# The fuzz target: clang and its libFuzzer runtime.
fuzz_packages=(clang libclang-rt-dev)
# Every test (scripts/test), beside the three lists above; ncurses-term for
# the old terminal types whose corners the tests compare with curses' own;
# desktop-file-utils and appstream for the validators of the desktop's files;
# zsh, mksh and fish for the game as a job of each shell in tmux, beside bash
# and dash, which every Debian system has.
test_packages=(googletest libgtest-dev libvterm-dev tmux valgrind mandoc groff-base ncurses-term
    desktop-file-utils appstream zsh mksh fish)
# The benchmarks (scripts/bench), beside build_packages.
bench_packages=(libbenchmark-dev libvterm-dev)
# The fresh-root check (scripts/test-fresh), on the machine that runs it;
# arch-test tells which architectures' programs the machine can run.
fresh_packages=(mmdebstrap git arch-test)
# Beside them, for a root of an architecture the machine runs only emulated.
emulation_packages=(qemu-user-static binfmt-support)
