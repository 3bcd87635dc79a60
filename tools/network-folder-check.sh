#!/usr/bin/env bash
# The engine's shared files over a real network file system (never part of
# the tests: it boots a virtual machine under software emulation).
#
# This machine holds a folder and shares it by SMB (Samba, on loopback); a
# workstation (a Debian kernel under qemu, its root this machine's own
# files, read-only) mounts it with the kernel's SMB client. Workers on both
# machines add, rewrite and delete records of one data file and its index
# at once, each logging what the engine acknowledged; then the set must
# hold exactly the merged logs, with both indexes sound
# (ContentionTest.OneRoleOfTheNetworkFolderCheck in test_isam). Then the
# workstation holds the folder's turn (the lock under which journals and
# settings files are read, changed and replaced), and the folder's machine
# must wait for it (FileTest.OneRoleOfTheNetworkFolderCheck in
# test_platform_os).
#
#   tools/network-folder-check.sh [form] [oplocks]
#     form:    checked | whole | redo (default redo)
#     oplocks: no (default: the share grants none, so every lock and
#              transfer goes to the server) | yes (Samba's default)
#   TEKRA_TEST_BINARY (default build/test/tests/test_isam), HOST_WORKERS,
#   GUEST_WORKERS (3 each; 8 in all at most), STEPS (150), VM_CPUS (2).
set -euo pipefail
cd "$(dirname "$0")/.."
form=${1:-redo}
oplocks=${2:-no}
binary=$(realpath "${TEKRA_TEST_BINARY:-build/test/tests/test_isam}")
platform_binary=$(dirname "$binary")/test_platform_os
host_workers=${HOST_WORKERS:-3}
guest_workers=${GUEST_WORKERS:-3}
steps=${STEPS:-150}
kernel_package=linux-image-amd64

for tool in qemu-system-x86_64 smbd busybox mount.cifs; do
    command -v "$tool" > /dev/null || apt-get install -y --no-install-recommends \
        qemu-system-x86 samba busybox-static cifs-utils > /dev/null
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tekra-netcheck-XXXXXX")
ctl=$(mktemp -d /work/.tekra-netcheck-XXXXXX 2> /dev/null || mktemp -d "$HOME/.tekra-netcheck-XXXXXX")
smbd_pid=
cleanup() {
    [ -n "$smbd_pid" ] && kill "$smbd_pid" 2> /dev/null || true
    rm -rf "$work" "$ctl"
}
# KEEP=1: the folders stay, for a look at what happened.
[ -n "${KEEP:-}" ] && cleanup() { [ -n "$smbd_pid" ] && kill "$smbd_pid" 2> /dev/null || true; echo "kept: $work $ctl"; }
trap cleanup EXIT

# The workstation's kernel: Debian's, unpacked, with the modules it needs in
# a small first root of busybox.
kernel_deb_name=$(apt-cache depends "$kernel_package" | sed -n 's/ *Depends: \(linux-image-[0-9].*\)/\1/p' | head -1)
(cd "$work" && apt-get download "$kernel_deb_name" > /dev/null 2>&1)
mkdir -p "$work/k" && dpkg-deb -x "$work"/linux-image-*.deb "$work/k"
kv=$(ls "$work/k/lib/modules")
modules="$work/k/lib/modules/$kv"
ird="$work/initrd"
mkdir -p "$ird"/{bin,sbin,proc,sys,dev,root,lib/modules/"$kv"/kernel}
cp "$(command -v busybox)" "$ird/bin/"
for applet in sh mount modprobe depmod ip chroot poweroff mkdir; do ln -s busybox "$ird/bin/$applet"; done
ln -s /bin/busybox "$ird/sbin/modprobe"
cp -a "$modules"/modules.* "$ird/lib/modules/$kv/"
for part in fs/9p fs/smb fs/netfs fs/fscache fs/nls net/9p net/core net/dns_resolver crypto lib arch \
    drivers/virtio drivers/net/virtio_net.ko drivers/net/net_failover.ko; do
    mkdir -p "$(dirname "$ird/lib/modules/$kv/kernel/$part")"
    cp -a "$modules/kernel/$part" "$ird/lib/modules/$kv/kernel/$part"
done
(cd "$ird" && ./bin/busybox depmod -b . "$kv")
cat > "$ird/init" << EOF
#!/bin/sh
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in virtio_pci virtio_net 9pnet_virtio 9p ctr ghash_generic cmac ccm gcm aesni_intel \\
         sha512_generic sha256_generic hmac ecb md5 cifs; do modprobe \$m; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose hostroot /root
mount -t 9p -o trans=virtio,version=9p2000.L,cache=none ctl /root$ctl
mount -t proc proc /root/proc; mount -t sysfs sys /root/sys; mount -t devtmpfs dev /root/dev
mount -t tmpfs tmp /root/tmp; mount -t tmpfs run /root/run
ip link set lo up; ip link set eth0 up; ip addr add 10.0.2.15/24 dev eth0
ip route add default via 10.0.2.2
chroot /root /bin/bash $ctl/run.sh > /root$ctl/guest.log 2>&1
echo \$? > /root$ctl/guest.rc
poweroff -f
EOF
chmod +x "$ird/init"
(cd "$ird" && find . | busybox cpio -o -H newc 2> /dev/null | gzip -1 > "$work/initrd.gz")

# The folder's machine: Samba on loopback, a port of its own.
share="$work/share"
mkdir -p "$share" "$work"/samba/{private,lock,state,cache,pid,log}
port=$((20000 + RANDOM % 20000))
cat > "$work/samba/smb.conf" << EOF
[global]
  server role = standalone server
  interfaces = lo
  bind interfaces only = yes
  smb ports = $port
  private dir = $work/samba/private
  lock directory = $work/samba/lock
  state directory = $work/samba/state
  cache directory = $work/samba/cache
  pid directory = $work/samba/pid
  ncalrpc dir = $work/samba/state/ncalrpc
  log file = $work/samba/log/log.%m
  map to guest = Bad User
  load printers = no
  disable spoolss = yes
  server min protocol = SMB2
[share]
  path = $share
  read only = no
  guest ok = yes
  force user = root
  oplocks = $oplocks
  level2 oplocks = $oplocks
EOF
# smbd ends its process group when it stops: a group of its own.
setsid smbd --foreground --no-process-group -s "$work/samba/smb.conf" > "$work/samba/smbd.out" 2>&1 &
smbd_pid=$!

export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
export ASAN_OPTIONS=handle_sigill=1:symbolize=0:quarantine_size_mb=32:malloc_context_size=10:allocator_release_to_os_interval_ms=-1
export SSL_CERT_FILE=/dev/null TEKRA_TEST_NO_SYNC=1
role() {  # role folder [environment...]
    local r=$1 folder=$2
    shift 2
    env TEKRA_NETWORK_ROLE="$r" TEKRA_NETWORK_FOLDER="$folder" TEKRA_NETWORK_FORM="$form" \
        TEKRA_NETWORK_STEPS="$steps" "$@" \
        "$binary" --gtest_filter=ContentionTest.OneRoleOfTheNetworkFolderCheck --gtest_brief=1
}
mkdir "$share/set"
role make "$share/set" > "$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }

cat > "$ctl/run.sh" << EOF
mkdir -p /tmp/share
mount -t cifs //10.0.2.2/share /tmp/share -o guest,port=$port,vers=3.1.1 || exit 1
export LSAN_OPTIONS=$LSAN_OPTIONS ASAN_OPTIONS=$ASAN_OPTIONS SSL_CERT_FILE=/dev/null TEKRA_TEST_NO_SYNC=1
cd /tmp
for w in \$(seq $host_workers $((host_workers + guest_workers - 1))); do
    env TEKRA_NETWORK_ROLE=work TEKRA_NETWORK_FOLDER=/tmp/share/set TEKRA_NETWORK_FORM=$form \\
        TEKRA_NETWORK_STEPS=$steps TEKRA_NETWORK_WORKER=\$w \\
        $binary --gtest_filter=ContentionTest.OneRoleOfTheNetworkFolderCheck --gtest_brief=1 \\
        > $ctl/guest-worker\$w.log 2>&1 &
done
failed=0
for _ in \$(seq $guest_workers); do wait -n || failed=1; done
# Then the folder's turn, held here while the folder's machine asks for it.
env TEKRA_NETWORK_ROLE=hold-folder TEKRA_NETWORK_FOLDER=/tmp/share/set \\
    $platform_binary --gtest_filter=FileTest.OneRoleOfTheNetworkFolderCheck --gtest_brief=1 \\
    > $ctl/guest-folder.log 2>&1 || failed=1
umount /tmp/share
exit \$failed
EOF
timeout 1800 qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -smp "${VM_CPUS:-2}" -m 4096 \
    -nographic -no-reboot -kernel "$work/k/boot/vmlinuz-$kv" -initrd "$work/initrd.gz" \
    -append "console=ttyS0 quiet panic=-1" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=passthrough,readonly=on,multidevs=remap \
    -virtfs local,path="$ctl",mount_tag=ctl,security_model=passthrough \
    -netdev user,id=n0 -device virtio-net-pci,netdev=n0 > "$work/console.log" 2>&1 &
vm_pid=$!

host_pids=()
for w in $(seq 0 $((host_workers - 1))); do
    role work "$share/set" TEKRA_NETWORK_WORKER="$w" > "$work/host-worker$w.log" 2>&1 &
    host_pids+=($!)
done
all=$((host_workers + guest_workers))
for _ in $(seq 1 1200); do
    [ "$(ls "$share/set" | grep -c '^ready')" -ge "$all" ] && break
    kill -0 "$vm_pid" 2> /dev/null || break
    sleep 0.5
done
echo "workers ready: $(ls "$share/set" | grep -c '^ready') of $all; start"
touch "$share/set/go"
status=0
for w in "${!host_pids[@]}"; do
    wait "${host_pids[$w]}" || { echo "== host worker $w"; tail -20 "$work/host-worker$w.log"; status=1; }
done
env TEKRA_NETWORK_ROLE=wait-folder TEKRA_NETWORK_FOLDER="$share/set" "$platform_binary" \
    --gtest_filter=FileTest.OneRoleOfTheNetworkFolderCheck --gtest_brief=1 > "$work/folder.log" 2>&1 ||
    { echo "== the folder's turn"; cat "$work/folder.log"; status=1; }
wait "$vm_pid" || true
guest_rc=$(cat "$ctl/guest.rc" 2> /dev/null || echo none)
if [ "$guest_rc" != 0 ]; then
    echo "== workstation: $guest_rc"
    cat "$ctl/guest.log"
    tail -n 20 "$ctl"/guest-worker*.log
    status=1
fi
if role check "$share/set" > "$work/check.log" 2>&1; then
    grep '^records' "$work/check.log" || true
else
    cat "$work/check.log"
    status=1
fi
echo "form $form, oplocks $oplocks: $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
