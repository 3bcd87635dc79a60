#!/usr/bin/env bash
# The first-run command (tekra-setup) and the package's maintainer scripts,
# run against a scratch root (TEKRA_SETUP_ROOT, DPKG_ROOT) that holds the
# system's group and user files and the machine hive's folder. It needs root
# (owners, groups and the set-group-id folder's inheritance are real; fakeroot
# does not give the last): otherwise it is skipped (exit code 77).
#
#   setup_test.sh <build folder> maintainer-scripts|setup|card-keys
#                                    (a build with the test switches)
set -euo pipefail
build="$1"
part="$2"
case "$part" in
maintainer-scripts | setup | card-keys) ;;
*) echo "usage: setup_test.sh <build folder> maintainer-scripts|setup|card-keys" >&2; exit 2 ;;
esac
if [ "$(id -u)" != 0 ]; then
    echo "setup_test.sh: skipped: it needs root (the scratch root's owners and groups)"
    exit 77
fi
setup="$build/tools/tekra-setup"
postinst="$build/packaging/debian/postinst"
postrm="$build/packaging/debian/postrm"
hive=/var/lib/QN_TEKRA/registry
# Only a build with the test switches takes a scratch root: any other would
# work on this machine's own files.
grep -qx 'test_switches=1' "$setup" || {
    echo "setup_test.sh: $build is not built with TEKRA_TEST_SWITCHES=ON" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# A fresh scratch root: the group and user files, the group "tekra" and the
# users alice and bob; the machine hive's folder made by the package (once,
# then copied).
fresh_root() {
    root="$scratch/root"
    rm -rf "$root"
    if [ -d "$scratch/template" ]; then
        cp -a "$scratch/template" "$root"
        return
    fi
    mkdir -p "$root/etc" "$root/var/lib"
    chmod 0755 "$root" "$root/etc" "$root/var" "$root/var/lib"
    printf 'root:x:0:\nusers:x:100:\n' >"$root/etc/group"
    printf 'root:*::\nusers:*::\n' >"$root/etc/gshadow"
    printf 'root:x:0:0:root:/root:/bin/sh\nalice:x:1001:100::/home/alice:/bin/sh\nbob:x:1002:100::/home/bob:/bin/sh\n' \
        >"$root/etc/passwd"
    printf 'root:*:1::::::\nalice:*:1::::::\nbob:*:1::::::\n' >"$root/etc/shadow"
    DPKG_ROOT="$root" "$postinst" configure >"$scratch/postinst.out" 2>&1 ||
        fail "postinst configure: $(cat "$scratch/postinst.out")"
    gid=$(awk -F: '$1 == "tekra" { print $3 }' "$root/etc/group")
    cp -a "$root" "$scratch/template"
}

# What a refusal must leave as it was, in REPLY: the hive's listing and the
# group file.
state() {
    local listing
    listing=$(ls -la "$root$hive" 2>/dev/null) || true
    REPLY="$listing"$'\n'"$(<"$root/etc/group")"
}

# Runs tekra-setup in the scratch root; its output in $out, its exit code $rc.
run_setup() {
    rc=0
    out=$(TEKRA_SETUP_ROOT="$root" "$setup" "$@" 2>&1 </dev/null) || rc=$?
}

# The output's matches are the shell's own: a test's cost is its processes.
expect() { # <case> <exit code> <text in the output>
    if [ "$rc" != "$2" ] || [[ "$out" != *"$3"* ]]; then
        fail "$1: exit $rc (wanted $2), output: $out"
    fi
}

if [ "$part" = maintainer-scripts ]; then
# ---- the package's postinst ------------------------------------------------
fresh_root
[ -n "$gid" ] || fail "postinst made no group tekra"
[ "$(stat -c '%a %u:%g' "$root$hive")" = "2770 0:$gid" ] ||
    fail "postinst: the hive is $(stat -c '%a %u:%g' "$root$hive"), not 2770 0:$gid"
[ "$(stat -c '%a %u' "$root/var/lib/QN_TEKRA")" = "755 0" ] || fail "postinst: the hive's parent"
DPKG_ROOT="$root" "$postinst" configure >/dev/null 2>&1 || fail "postinst configure, twice"
[ "$(grep -c '^tekra:' "$root/etc/group")" = 1 ] || fail "postinst made the group twice"

# An existing folder is never changed, whether tighter or looser than required.
for mode in 2750 00700 2777; do
    chmod "$mode" "$root$hive"
    DPKG_ROOT="$root" "$postinst" configure >"$scratch/postinst.out" 2>&1 || fail "postinst $mode"
    (($((8#$(stat -c '%a' "$root$hive"))) == 8#$mode)) || fail "postinst changed an existing $mode folder"
    grep -q "left as it is" "$scratch/postinst.out" || fail "postinst said nothing of a $mode folder"
done

# Another group from the configuration file, written when named at install.
fresh_root
rm -rf "$root/var/lib/QN_TEKRA"
TEKRA_GROUP=practice DPKG_ROOT="$root" "$postinst" configure >/dev/null 2>&1 ||
    fail "postinst with TEKRA_GROUP"
pgid=$(awk -F: '$1 == "practice" { print $3 }' "$root/etc/group")
[ -n "$pgid" ] && [ "$(stat -c '%g' "$root$hive")" = "$pgid" ] || fail "postinst: TEKRA_GROUP"
grep -qx "group=practice" "$root$(sed -n "s/^conf=\"\(.*\)\"$/\1/p" "$setup")" || fail "postinst kept no group choice"
run_setup --user alice
expect "tekra-setup with the configured group" 0 "alice joined the group practice"
TEKRA_GROUP='bad group' DPKG_ROOT="$root" "$postinst" configure >/dev/null 2>&1 &&
    fail "postinst took a group name with a blank"

# A purge keeps the keys unless asked.
fresh_root
echo "V" >"$root$hive/HKEY_LOCAL_MACHINE.reg"
DPKG_ROOT="$root" "$postrm" purge >"$scratch/postrm.out" 2>&1 || fail "postrm purge"
[ -f "$root$hive/HKEY_LOCAL_MACHINE.reg" ] || fail "postrm purge removed the keys unasked"
grep -q "is kept" "$scratch/postrm.out" || fail "postrm purge did not say the hive is kept"
TEKRA_PURGE_KEYS=yes DPKG_ROOT="$root" "$postrm" purge >/dev/null 2>&1 || fail "postrm purge, asked"
[ ! -e "$root$hive" ] || fail "postrm purge with TEKRA_PURGE_KEYS=yes kept the hive"

fi

if [ "$part" = setup ]; then
# ---- tekra-setup -------------------------------------------------------------
fresh_root
run_setup --user alice --user bob --us-gateway gateway.example:8443 --ca-gateway 192.0.2.7
expect "first run" 0 "tekra-setup: done"
expect "first run" 0 "alice joined the group tekra"
grep -q '^tekra:x:[0-9]*:alice,bob$' "$root/etc/group" || fail "users not in the group: $(grep tekra "$root/etc/group")"
grep -q 'USGatewayHost' "$root$hive/HKEY_LOCAL_MACHINE.reg" || fail "no USGatewayHost stored"
for file in "$root$hive"/*; do
    read -r mode fgid < <(stat -c '%a %g' "$file")
    if [ "$fgid" != "$gid" ] || (((8#$mode & 8#007) != 0)); then fail "$file is $mode $fgid"; fi
done
run_setup --user alice --us-gateway gateway.example:8443
expect "second run" 0 "alice is in the group tekra already"
[ "$(grep -c 'alice' "$root/etc/group")" = 1 ] || fail "alice joined twice"

# The practice key of the support access code: installed, never printed.
"$build/tools/tekra-access-code" new-master "$scratch/master.key"
"$build/tools/tekra-access-code" practice-key "$scratch/master.key" 31415926 "$scratch/practice.key"
run_setup --practice-key "$scratch/practice.key" --support-phone "1-800-000-0000"
expect "practice key" 0 "the practice key is installed"
[ -s "$root/var/lib/QN_TEKRA/access/SupportAccessKey" ] || fail "no practice key stored"
if grep -qi 'SupportAccessKey' "$root$hive/HKEY_LOCAL_MACHINE.reg"; then
    fail "the practice key is in the group-readable machine hive"
fi
if grep -qiF -- "$(head -c 16 "$scratch/practice.key")" <<<"$out"; then fail "the key was printed"; fi

# The card data keys: an export needs the pair the library makes.
rc=0
out=$(printf 'long enough phrase\nlong enough phrase\n' |
    TEKRA_SETUP_ROOT="$root" "$setup" --export-card-keys "$scratch/keys" 2>&1) || rc=$?
expect "export without a pair" 1 "the card data keys were not exported"
[ ! -e "$scratch/keys" ] || fail "an export file was made without a pair"
[[ "$out" != *'long enough phrase'* ]] || fail "the passphrase was echoed"

fi

if [ "$part" = card-keys ]; then
# The pair the library makes at its first start (here through the host
# driver, on this scratch hive) goes to an export file on one workstation and
# into the hive of another; each step twice.
fresh_root
mkdir -p "$scratch/data" "$scratch/current"
(cd "$scratch/current" && TEKRA_REGISTRY_ROOT="$scratch/userhive" TEKRA_MACHINE_REGISTRY_ROOT="$root$hive" \
    XDG_CONFIG_HOME="$scratch/config" "$build/tools/tekra-host" --unload InitQN_TEKRA Merchant.ini \
    Practice.ini "$scratch/data" 59999 "" "" "" "" "" 0 "") >/dev/null 2>&1 </dev/null || true
grep -qi 'CardDataPrivateKey' "$root$hive/HKEY_LOCAL_MACHINE.reg" || fail "the library made no pair"
phrase="a practice passphrase"
for round in first second; do
    rc=0
    out=$(printf '%s\n%s\n' "$phrase" "$phrase" |
        TEKRA_SETUP_ROOT="$root" "$setup" --export-card-keys "$scratch/keys" 2>&1) || rc=$?
    expect "export, $round" 0 "tekra-setup: done"
    [[ "$out" != *"$phrase"* ]] || fail "export, $round: the passphrase was echoed"
done
expect "export, second" 0 "exists: kept as it is"
[ "$(stat -c '%a' "$scratch/keys")" = 600 ] || fail "the export file is $(stat -c '%a' "$scratch/keys")"
fresh_root
for round in first second; do
    rc=0
    out=$(printf '%s\n' "$phrase" | TEKRA_SETUP_ROOT="$root" "$setup" --import-card-keys "$scratch/keys" 2>&1) ||
        rc=$?
    expect "import, $round" 0 "the card data keys of $scratch/keys are in the machine hive"
done
grep -qi 'CardDataPrivateKey' "$root$hive/HKEY_LOCAL_MACHINE.reg" || fail "the import stored no pair"
fresh_root
rc=0
out=$(printf 'not the passphrase\n' | TEKRA_SETUP_ROOT="$root" "$setup" --import-card-keys "$scratch/keys" 2>&1) ||
    rc=$?
expect "import, wrong passphrase" 1 "the card data keys were not imported"
rm -rf "$scratch/data" "$scratch/current" "$scratch/userhive" "$scratch/config" "$scratch/keys"
fi

if [ "$part" = setup ]; then

# Refusals: each with its reason, and nothing changed.
#  case | how the scratch root is spoilt                  | option        | text of the refusal
cases=(
    "hive open to others|chmod 2777 \$root\$hive||is open to others"
    "hive of another group|chgrp 0 \$root\$hive||not tekra"
    "hive of another owner|chown 1001 \$root\$hive||not root"
    "hive without setgid|chmod 00770 \$root\$hive||not 2770"
    "hive a link|mv \$root\$hive \$root\$hive.real && ln -s registry.real \$root\$hive||is a link"
    "parent open to writes|chmod 0777 \$root/var/lib/QN_TEKRA||could be swapped"
    "hive file open to others|touch \$root\$hive/HKEY_LOCAL_MACHINE.reg && chgrp $gid \$root\$hive/HKEY_LOCAL_MACHINE.reg && chmod 0664 \$root\$hive/HKEY_LOCAL_MACHINE.reg||is open to others"
    "hive file of another group|touch \$root\$hive/HKEY_LOCAL_MACHINE.reg && chgrp 0 \$root\$hive/HKEY_LOCAL_MACHINE.reg && chmod 0660 \$root\$hive/HKEY_LOCAL_MACHINE.reg||chgrp tekra"
    "group missing|sed -i '/^tekra:/d' \$root/etc/group||the group tekra does not exist"
    "unknown user|true|--user carol|there is no user carol"
    "host with a path|true|--us-gateway evil.example/path|is no host name"
    "host with an underscore|true|--ca-gateway a_b:443|is no host name"
    "missing key file|true|--import-card-keys /nonexistent/keys|is no file"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name spoil option text <<<"$row"
    fresh_root
    eval "$spoil"
    state
    before="$REPLY"
    # shellcheck disable=SC2086
    run_setup --user alice $option
    expect "$name" 1 "refused: "
    expect "$name" 1 "$text"
    state
    [ "$before" = "$REPLY" ] || fail "$name: the refusal changed something"
done

# A missing folder is made as the package makes it.
fresh_root
rm -rf "$root/var/lib/QN_TEKRA"
run_setup
expect "missing hive" 0 "made the machine hive's folder"
[ "$(stat -c '%a %u:%g' "$root$hive")" = "2770 0:$gid" ] || fail "tekra-setup made the hive wrong"

"$setup" --help | grep -q '^usage: tekra-setup' || fail "--help"
fi
if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "setup_test.sh $part: all cases passed"
