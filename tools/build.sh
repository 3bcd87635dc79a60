#!/usr/bin/env bash
# Fresh machine: install what the build needs, build the release configuration
# and run the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TEKRA_MAIN_JOB_BUILD:-}"
if [ -z "$build" ]; then
  bash tools/deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEKRA_TEST_SWITCHES=ON
  cmake --build build/release
  build="$PWD/build/release"
fi

# The main job: a card sale through the host driver, as the host program
# makes one. For each link (the modem simulator on a pseudo-terminal, then
# the HTTPS processor on loopback) a fresh data folder is initialised (the
# terminal-settings import answered with our test profile, receipt option 1),
# and DoAuthorization runs with a scripted user who keys a test card, asks
# for a receipt, presses Submit, then OK, and answers the print dialog. The
# driver prints the result; tekra-cclist lists the stored transaction
# (linked id, "54", amounts, approval code, response, the card number
# masked), reading the data folder only; the receipt's print job (the print
# recorder stands for the print command) is shown with its masked number
# line. Everything lives in a scratch folder (registry stores, application
# data, current folders, data folders); the simulators are ended by their
# pids. TEKRA_MAIN_JOB_BUILD names a build folder to run it from without
# building.
host="$build/tools/tekra-host"
reg="$build/tools/tekra-reg"
peers="$PWD/tools/peers"
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# Starts a test peer in the background; its "READY ..." words go to $ready.
start_peer() {
  local out="$1"
  shift
  python3 "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 1 600); do
    if grep -q '^READY' "$out" 2>/dev/null; then
      ready=$(head -n 1 "$out" | cut -d' ' -f2-)
      return 0
    fi
    sleep 0.1
  done
  echo "build.sh: the main job failed: $1 did not start" >&2
  exit 1
}

# Sets a value in the registry store of link $1.
set_value() {
  local link="$1"
  shift
  TEKRA_REGISTRY_ROOT="$scratch/$link/registry" "$reg" "$@"
}

# One sale over link $1 (named $2), whose registry store is prepared.
sale() {
  local name="$2"
  local root="$scratch/$1"
  mkdir -p "$root/data" "$root/current" "$root/appdata" "$root/tmp"
  {
    printf 'window "Open Settings File"\nfile "%s"\n' "$PWD/tools/samples/VisaNet.ini"
    printf 'window #3001\ntype 3024 "HOLLOWAY"\ntype 3027 "ANN"\n'
    printf 'type 3020 "4111111111111111"\ntype 3029 "1229"\ntype 3033 "123"\n'
    printf 'type 3030 "60601"\ncheck 3154 1\nclick 3003\nclick 1\nwindow "Print"\nenter\n'
  } >"$root/sale.script"
  local status=0
  (
    cd "$root/current"
    export TEKRA_REGISTRY_ROOT="$root/registry" XDG_CONFIG_HOME="$root/appdata" \
      TEKRA_COMMON_APPDATA="$root/appdata/common" TMPDIR="$root/tmp"
    "$host" --ui-script "$root/sale.script" --unload \
      InitQN_TEKRA Merchant.ini Practice.ini "$root/data" 59999 "Front Desk" "" "" "" "" 1 "" \
      -- DoAuthorization 1250 0 HOL01 59999 4242 "Ann Holloway" $'Ann Holloway\n12 Elm Road' "" \
      $'Bright Smile Dental\n1 Main St\nSpringfield' 60601 0
  ) >"$root/host.out" 2>"$root/host.err" || status=$?
  echo "== card sale over the $name"
  cat "$root/host.out"
  # The call's line runs over several lines (its texts hold line ends).
  if [ "$status" -ne 0 ] || ! tr '\n' ' ' <"$root/host.out" |
    grep -q 'DoAuthorization([^)]*) = 1250 '; then
    echo "build.sh: the main job failed: the sale over the $name was not approved" \
      "(exit code $status)" >&2
    cat "$root/host.err" >&2
    exit 1
  fi
  echo "== the stored card transactions (linked id, code, amounts, approval, response, number)"
  TEKRA_REGISTRY_ROOT="$root/registry" "$build/tools/tekra-cclist" "$root/data"
  echo "== the receipt's print job over the $name"
  cat "$root/jobs/job-1.args"
  pdftotext -layout "$root/jobs/job-1.pdf" - | grep -E '\*{4,}[0-9]{4}' || true
}

for link in modem https; do
  mkdir -p -m 0700 "$scratch/$link/registry"
  mkdir -p "$scratch/$link/jobs"
  set_value "$link" HKLM 'Software\Calvora\TEKRA\Printing' Command sz \
    "python3 \"$peers/print_recorder.py\" \"$scratch/$link/jobs\" -d <printer> -n <copies> -t <title> <file>"
  set_value "$link" HKLM 'Software\Calvora\TEKRA\Printing' Printer sz FrontDesk
done
echo '{"code": "00", "approval": "123456", "text": "APPROVED"}' >"$scratch/answer.json"

# Over the modem: this workstation is not online; COM3 is the simulator.
start_peer "$scratch/modem/ready" "$peers/modem_sim.py" --script "$scratch/answer.json" \
  --transcript "$scratch/modem/modem.jsonl"
set_value modem HKLM 'Software\Calvora\TEKRA\Ports' COM3 sz "$ready"
set_value modem HKLM 'Software\Calvora\TEKRA\Modem' Port dword 3
set_value modem HKCU 'Software\Calvora\TEKRA' OnlineEnabled binary 0000
sale modem "modem simulator"

# Over HTTPS: the processor peer stands for the production gateway host.
start_peer "$scratch/https/ready" "$peers/https_processor.py" --make-ca "$scratch/https/ca" \
  --script "$scratch/answer.json" --transcript "$scratch/https/processor.jsonl"
set_value https HKLM 'Software\Calvora\TEKRA' USGatewayHost sz "127.0.0.1:${ready%% *}"
set_value https HKLM 'Software\Calvora\TEKRA\Https' CAFile sz "${ready#* }"
sale https "HTTPS processor"
