#!/usr/bin/env bash
# A build with the test switches is never installed: `cmake --install` (the
# default and every named component) and the package (CPack, which installs
# through the same rules) refuse it, saying why, before anything is copied.
#
#   install_refused_test.sh <cmake> <cpack> <build folder>   (a build with the test switches)
set -uo pipefail
cmake="$1"
cpack="$2"
build="$3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

for component in "" machine-hive; do
    root="$scratch/root"
    rm -rf "$root"
    mkdir "$root"
    args=()
    [ -n "$component" ] && args=(--component "$component")
    if DESTDIR="$root" "$cmake" --install "$build" --prefix /usr "${args[@]}" >"$scratch/out" 2>&1; then
        fail "cmake --install ${component:-(all)} installed a build with the test switches"
    fi
    grep -q "TEKRA_TEST_SWITCHES" "$scratch/out" || fail "the refusal does not say why: $(cat "$scratch/out")"
    [ -z "$(find "$root" -mindepth 1 -print -quit)" ] ||
        fail "cmake --install ${component:-(all)} copied: $(find "$root" -mindepth 1 | head -5)"
done

if (cd "$scratch" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package") \
    >"$scratch/out" 2>&1; then
    fail "cpack made a package of a build with the test switches"
fi
grep -q "TEKRA_TEST_SWITCHES" "$scratch/out" || fail "cpack's refusal does not say why: $(tail -5 "$scratch/out")"
[ -z "$(find "$scratch/package" -name '*.deb' -print -quit 2>/dev/null)" ] || fail "a package was made"

[ "$failures" = 0 ] || exit 1
echo "install_refused_test.sh: passed"
