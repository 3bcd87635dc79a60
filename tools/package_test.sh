#!/usr/bin/env bash
# Builds the Debian package from a release configuration without the test
# switches (build/package, ccache when present) and checks it:
# - `dpkg-deb -c` lists every installed file in its place, with its mode;
# - lintian reports no error;
# - `cmake --install` into a scratch root (DESTDIR), with the component
#   "machine-hive", gives the folder mode 2770; a host compiled against the
#   installed header through pkg-config, and one through the CMake package,
#   loads the installed library;
# - the package's own maintainer scripts, run against a scratch root
#   (DPKG_ROOT, under fakeroot when not root), make the group and the machine
#   hive's folder root:tekra 2770.
# Everything made goes at the end but the build folder and the package.
#
#   package_test.sh [--build-only] [build folder]   default build/package
# --build-only configures and compiles the release build, and checks nothing
# (tools/test.sh compiles it before the tests, then checks it beside them).
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi
build="${1:-build/package}"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTEKRA_TEST_SWITCHES=OFF --no-warn-unused-cli "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${TEKRA_JOBS:-$(nproc)}"
[ "$build_only" = 1 ] && exit 0
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/qn-tekra_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "package_test.sh: FAILED: $*" >&2
    failures=$((failures + 1))
}
libdir="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

# Every file in its place: mode, owner and path as dpkg-deb lists them.
dpkg-deb -c "$deb" | awk '{ line = $1 " " $2 " " $6; if ($7 != "") line = line " " $7 " " $8; print line }' \
    >"$scratch/listing"
expected=(
    "-rwxr-xr-x root/root ./usr/bin/tekra-host"
    "-rwxr-xr-x root/root ./usr/bin/tekra_cardkeys"
    "-rwxr-xr-x root/root ./usr/bin/tekra-access-code"
    "-rwxr-xr-x root/root ./usr/bin/tekra-reg"
    "-rwxr-xr-x root/root ./usr/bin/tekra-cclist"
    "-rwxr-xr-x root/root ./usr/sbin/tekra-setup"
    "-rwxr-xr-x root/root ./usr/libexec/QN_TEKRA/tekra-access-check"
    "-rw-r--r-- root/root ./$libdir/QN_TEKRA/libQN_TEKRA.so.1.0.0"
    "lrwxrwxrwx root/root ./$libdir/QN_TEKRA/libQN_TEKRA.so.1 -> libQN_TEKRA.so.1.0.0"
    "lrwxrwxrwx root/root ./$libdir/QN_TEKRA/libQN_TEKRA.so -> libQN_TEKRA.so.1"
    "-rw-r--r-- root/root ./$libdir/QN_TEKRA/libQuillon.so.1.0.0"
    "lrwxrwxrwx root/root ./$libdir/QN_TEKRA/libQuillon.so.1 -> libQuillon.so.1.0.0"
    "-rw-r--r-- root/root ./$libdir/QN_TEKRA/TEKRA.msg"
    "-rw-r--r-- root/root ./$libdir/QN_TEKRA/TEKRA_syserr.msg"
    "-rwxr-xr-x root/root ./$libdir/QN_TEKRA/TollisV1DateFixUtility"
    "-rw-r--r-- root/root ./usr/include/QN_TEKRA/HostExports.h"
    "-rw-r--r-- root/root ./usr/include/QN_TEKRA/platform/os/export.h"
    "-rw-r--r-- root/root ./$libdir/pkgconfig/QN_TEKRA.pc"
    "-rw-r--r-- root/root ./$libdir/cmake/QN_TEKRA/QN_TEKRAConfig.cmake"
    "-rw-r--r-- root/root ./$libdir/cmake/QN_TEKRA/QN_TEKRAConfigVersion.cmake"
    "-rw-r--r-- root/root ./usr/share/doc/qn-tekra/README.md"
    "-rw-r--r-- root/root ./usr/share/doc/qn-tekra/docs/installing.md"
    "-rw-r--r-- root/root ./usr/share/doc/qn-tekra/docs/host-reference.md"
    "-rw-r--r-- root/root ./usr/share/doc/qn-tekra/docs/support.md"
    "-rw-r--r-- root/root ./usr/share/doc/qn-tekra/docs/contributing.md"
    "-rw-r--r-- root/root ./usr/share/doc/qn-tekra/copyright"
    "-rw-r--r-- root/root ./usr/share/doc/qn-tekra/changelog.Debian.gz"
)
for line in "${expected[@]}"; do
    grep -qxF -- "$line" "$scratch/listing" || fail "the package lacks: $line"
done
# Nothing else but folders, and no machine hive in the package (postinst
# makes it with its group).
files=$(grep -vc '^d' "$scratch/listing" || true)
[ "$files" = "${#expected[@]}" ] || fail "the package holds $files files, not ${#expected[@]}"
grep -q 'var/lib' "$scratch/listing" && fail "the package carries the machine hive"
dpkg-deb -f "$deb" Depends | grep -q 'libcurl4' || fail "no Depends on the runtime libraries"
dpkg-deb -f "$deb" Depends | grep -q 'libssh-4' || fail "no Depends on libssh, loaded at its first use"
# Crypto++ is linked in from its static archive: no dependency on its runtime.
dpkg-deb -f "$deb" Depends | grep -q 'libcrypto++' && fail "a Depends on Crypto++, which is linked in"
dpkg-deb -f "$deb" Depends | grep -q 'libgtk-3-0' || fail "no Depends on GTK, loaded at its first use"

# lintian: no error (warnings are shown).
if command -v lintian >/dev/null; then
    lintian --fail-on error --suppress-tags no-manual-page "$deb" ||
        fail "lintian reports errors"
else
    fail "lintian is not installed (tools/deps.sh installs it)"
fi

# cmake --install into a scratch root, then the machine hive's component.
dest="$scratch/dest"
DESTDIR="$dest" cmake --install "$build" >/dev/null
DESTDIR="$dest" cmake --install "$build" --component machine-hive >/dev/null 2>&1
[ "$(stat -c '%a' "$dest/var/lib/QN_TEKRA/registry")" = 2770 ] ||
    fail "cmake --install made the hive $(stat -c '%a' "$dest/var/lib/QN_TEKRA/registry")"
chmod 00700 "$dest/var/lib/QN_TEKRA/registry"
DESTDIR="$dest" cmake --install "$build" --component machine-hive >/dev/null 2>&1
[ "$(stat -c '%a' "$dest/var/lib/QN_TEKRA/registry")" = 700 ] ||
    fail "cmake --install changed an existing hive"
for tool in tekra-host tekra_cardkeys tekra-access-code tekra-reg tekra-cclist; do
    "$dest/usr/bin/$tool" --help | grep -q "^usage: $tool" || fail "$tool --help"
done
"$dest/$libdir/QN_TEKRA/TollisV1DateFixUtility" --help | grep -q '^usage:' ||
    fail "TollisV1DateFixUtility --help"

# A host built against the installed header and library: through pkg-config,
# and through the CMake package.
cat >"$scratch/host.cpp" <<'EOF'
#include <cstdio>

#include "HostExports.h"

int main() {
    std::printf("%d.%d\n", GetMajorVersion(), GetMinorVersion());
    return 0;
}
EOF
export PKG_CONFIG_SYSROOT_DIR="$dest" PKG_CONFIG_LIBDIR="$dest/$libdir/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++20 -o "$scratch/host" "$scratch/host.cpp" $(pkg-config --cflags --libs QN_TEKRA)
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
[ "$(LD_LIBRARY_PATH="$dest/$libdir/QN_TEKRA" "$scratch/host")" = 1.0 ] ||
    fail "a host built through pkg-config"
mkdir "$scratch/cmakehost"
cat >"$scratch/cmakehost/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(host CXX)
find_package(QN_TEKRA 1 REQUIRED)
add_executable(host ../host.cpp)
target_compile_features(host PRIVATE cxx_std_20)
target_link_libraries(host PRIVATE QN_TEKRA::QN_TEKRA)
EOF
if cmake -S "$scratch/cmakehost" -B "$scratch/cmakehost/build" -G Ninja \
    -DCMAKE_PREFIX_PATH="$dest/usr" >/dev/null && cmake --build "$scratch/cmakehost/build" >/dev/null; then
    [ "$("$scratch/cmakehost/build/host")" = 1.0 ] || fail "a host built through the CMake package"
else
    fail "a host built through the CMake package does not build"
fi

# The package's maintainer scripts against a scratch root.
root="$scratch/root"
mkdir -p "$root/etc" "$root/var/lib"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*::\n' >"$root/etc/gshadow"
dpkg-deb -e "$deb" "$scratch/control"
as_root=()
[ "$(id -u)" = 0 ] || as_root=(fakeroot --)
found=$("${as_root[@]}" sh -c 'DPKG_ROOT="$1" "$2" configure >/dev/null &&
    stat -c "%a %U %g" "$1/var/lib/QN_TEKRA/registry" "$1/var/lib/QN_TEKRA/access"' \
    sh "$root" "$scratch/control/postinst")
gid=$(awk -F: '$1 == "tekra" { print $3 }' "$root/etc/group")
access_gid=$(awk -F: '$1 == "tekra-access" { print $3 }' "$root/etc/group")
[ -n "$gid" ] && [ -n "$access_gid" ] &&
    [ "$found" = "2770 root $gid"$'\n'"2750 root $access_gid" ] ||
    fail "postinst made the hive and the access key folder \"$found\", not" \
        "\"2770 root $gid\" (tekra) and \"2750 root $access_gid\" (tekra-access)"

if ((failures)); then
    echo "package_test.sh: $failures failure(s)" >&2
    exit 1
fi
echo "package_test.sh: $(basename "$deb") checked"
