#!/usr/bin/env bash
# What an installer does on a fresh machine, checked (as root): install the
# package, run the first-run command with a new user's name, then, as that
# user, the main job's sale over the HTTPS processor (tools/peers on
# loopback) with the installed tekra-host and library: it must sell, and the
# stored transaction and the receipt must show the card number masked.
#
# The machine is not changed: the check runs in a mount namespace of its own
# where /etc, /usr and /var are overlays on a scratch folder (a machine hive
# or group "tekra" already there is removed in that copy, so the install
# starts fresh); the namespace and the scratch folder go at the end.
#
#   package_check.sh [package]      default build/package/qn-tekra_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
    echo "package_check.sh: run it as root (it installs the package in a scratch copy)" >&2
    exit 2
fi
if [ "${1:-}" != --inside ]; then
    deb="$(readlink -f "${1:-$(ls build/package/qn-tekra_*.deb | tail -n 1)}")"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    status=0
    unshare --mount --propagation private -- bash "$0" --inside "$deb" "$scratch" || status=$?
    exit "$status"
fi
deb="$2"
scratch="$3"
chmod 0711 "$scratch"
for dir in etc usr var; do
    mkdir -p "$scratch/overlay/$dir/upper" "$scratch/overlay/$dir/work"
    mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$scratch/overlay/$dir/upper,workdir=$scratch/overlay/$dir/work" "/$dir"
done
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
fail() {
    echo "package_check.sh: FAILED: $*" >&2
    exit 1
}

# A fresh machine: no machine hive, no group, no package.
rm -rf /var/lib/QN_TEKRA
if getent group tekra >/dev/null; then groupdel tekra; fi
dpkg --purge qn-tekra >/dev/null 2>&1 || true

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb"
user=tekracheck
home="$scratch/home/$user"
mkdir -p "$scratch/home"
chmod 0755 "$scratch/home"
useradd -m -d "$home" -s /bin/bash "$user"

# The HTTPS processor on loopback, standing for the production host.
work="$home/work"
runuser -u "$user" -- mkdir -p "$work/data" "$work/current" "$work/tmp" "$work/jobs"
cp tools/samples/VisaNet.ini tools/peers/print_recorder.py "$work/"
chown "$user" "$work/VisaNet.ini" "$work/print_recorder.py"
peer="$scratch/peer"
mkdir -p "$peer"
echo '{"code": "00", "approval": "123456", "text": "APPROVED"}' >"$peer/answer.json"
python3 tools/peers/https_processor.py --make-ca "$peer/ca" --script "$peer/answer.json" \
    --transcript "$peer/processor.jsonl" >"$peer/ready" &
pids+=($!)
for _ in $(seq 1 600); do
    grep -q '^READY' "$peer/ready" 2>/dev/null && break
    sleep 0.1
done
ready=$(head -n 1 "$peer/ready" | cut -d' ' -f2-)
[ -n "$ready" ] || fail "the HTTPS processor did not start"
chmod -R a+rX "$peer"

echo "== tekra-setup --user $user --us-gateway 127.0.0.1:${ready%% *}"
tekra-setup --user "$user" --us-gateway "127.0.0.1:${ready%% *}"
# The installer's other values of this workstation: the processor's CA and
# the print command (the recorder stands for it).
tekra-reg HKLM 'Software\Calvora\TEKRA\Https' CAFile sz "${ready#* }"
tekra-reg HKLM 'Software\Calvora\TEKRA\Printing' Command sz \
    "python3 \"$work/print_recorder.py\" \"$work/jobs\" -d <printer> -n <copies> -t <title> <file>"
tekra-reg HKLM 'Software\Calvora\TEKRA\Printing' Printer sz FrontDesk
[ "$(stat -c '%a %U %G' /var/lib/QN_TEKRA/registry)" = "2770 root tekra" ] ||
    fail "the machine hive is $(stat -c '%a %U %G' /var/lib/QN_TEKRA/registry)"
tekra-setup >/dev/null || fail "tekra-setup's check after the tools"

# The sale, as the user (a new login: the group holds), with the installed
# driver and library and the user's own settings.
{
    printf 'window "Open Settings File"\nfile "%s"\n' "$work/VisaNet.ini"
    printf 'window #3001\ntype 3024 "HOLLOWAY"\ntype 3027 "ANN"\n'
    printf 'type 3020 "4111111111111111"\ntype 3029 "1229"\ntype 3033 "123"\n'
    printf 'type 3030 "60601"\ncheck 3154 1\nclick 3003\nclick 1\nwindow "Print"\nenter\n'
} >"$work/sale.script"
chown "$user" "$work/sale.script"
as_user() {
    runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$work/tmp" "$@"
}
echo "== tekra-host status, as $user"
(cd "$work/current" && as_user tekra-host status) | tee "$work/status.out"
grep -q "/usr/lib/.*/QN_TEKRA/libQN_TEKRA.so" "$work/status.out" ||
    fail "tekra-host did not load the installed library"
echo "== the sale, as $user"
status=0
(cd "$work/current" && as_user tekra-host --ui-script "$work/sale.script" --unload \
    InitQN_TEKRA Merchant.ini Practice.ini "$work/data" 59999 "Front Desk" "" "" "" "" 1 "" \
    -- DoAuthorization 1250 0 HOL01 59999 4242 "Ann Holloway" $'Ann Holloway\n12 Elm Road' "" \
    $'Bright Smile Dental\n1 Main St\nSpringfield' 60601 0) >"$work/host.out" 2>"$work/host.err" ||
    status=$?
cat "$work/host.out"
if [ "$status" -ne 0 ] || ! tr '\n' ' ' <"$work/host.out" | grep -q 'DoAuthorization([^)]*) = 1250 '; then
    cat "$work/host.err" >&2
    fail "the sale as $user was not approved (exit code $status)"
fi
echo "== the stored card transactions"
as_user tekra-cclist "$work/data" | tee "$work/cclist.out"
grep -qE '\*{4,}1111' "$work/cclist.out" || fail "the stored transaction shows no masked number"
echo "== the receipt's number line"
pdftotext -layout "$work/jobs/job-1.pdf" - >"$work/receipt.txt"
grep -E '\*{4,}1111' "$work/receipt.txt" || fail "the receipt shows no masked number"
for file in "$work/host.out" "$work/host.err" "$work/cclist.out" "$work/receipt.txt"; do
    if grep -q 4111111111111111 "$file"; then fail "$(basename "$file") holds the card number"; fi
done
# What the library wrote as the user leaves the machine hive closed to others.
tekra-setup >"$work/setup.out" || fail "the machine hive after the sale: $(cat "$work/setup.out")"
ls -l /var/lib/QN_TEKRA/registry
echo "package_check.sh: installed, set up, sold as $user with the number masked"
