#!/usr/bin/env bash
# The engine's shared files over a real network file system (never part of
# the tests: it boots virtual machines under software emulation).
#
# SMB: this machine holds a folder and shares it by Samba, on loopback; a
# workstation (a Debian kernel under qemu, its root this machine's own
# files, read-only) mounts it with the kernel's SMB client.
# NFS: a first virtual machine holds the folder and serves it with the
# kernel's NFS server (version 4.2); a second one mounts it.
# Workers on both machines add, rewrite and delete records of one data file
# and its index at once, each logging what the engine acknowledged; then
# the set must hold exactly the merged logs, with both indexes sound
# (ContentionTest.OneRoleOfTheNetworkFolderCheck in test_isam). Then the
# workstation holds the folder's turn (the lock under which journals and
# settings files are read, changed and replaced), and the folder's machine
# must wait for it (FileTest.OneRoleOfTheNetworkFolderCheck in
# test_platform_os).
#
#   tools/network-folder-check.sh [form] [share]
#     form:  checked | whole | redo (default redo)
#     share: smb (default: the share grants no oplocks, so every lock and
#            transfer goes to the server) | smb-oplocks (Samba's default)
#            | nfs
#   TEKRA_TEST_BINARY (default build/test/tests/test_isam), STEPS (150),
#   KEEP=1 keeps the work folders. Three workers on each machine.
set -euo pipefail
cd "$(dirname "$0")/.."
form=${1:-redo}
kind=${2:-smb}
binary=$(realpath "${TEKRA_TEST_BINARY:-build/test/tests/test_isam}")
platform_binary=$(dirname "$binary")/test_platform_os
steps=${STEPS:-150}

for tool in qemu-system-x86_64 smbd busybox mount.cifs mount.nfs4 rpc.nfsd; do
    command -v "$tool" > /dev/null || apt-get install -y --no-install-recommends \
        qemu-system-x86 samba busybox-static cifs-utils nfs-common nfs-kernel-server > /dev/null
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tekra-netcheck-XXXXXX")
# The machines' control folders: shared with them, so outside /tmp (theirs
# is their own).
ctl=$(mktemp -d /work/.tekra-netcheck-XXXXXX 2> /dev/null || mktemp -d "$HOME/.tekra-netcheck-XXXXXX")
smbd_pid=
cleanup() {
    [ -n "$smbd_pid" ] && kill "$smbd_pid" 2> /dev/null || true
    if [ -n "${KEEP:-}" ]; then echo "kept: $work $ctl"; else rm -rf "$work" "$ctl"; fi
}
trap cleanup EXIT

# The machines' kernel: Debian's, unpacked, with the modules they need in a
# small first root of busybox, which mounts this machine's root and runs
# the control folder's run.sh (the folder named on the kernel's command
# line), then powers off.
kernel_deb=$(apt-cache depends linux-image-amd64 | sed -n 's/ *Depends: \(linux-image-[0-9].*\)/\1/p' | head -1)
(cd "$work" && apt-get download "$kernel_deb" > /dev/null 2>&1)
mkdir -p "$work/k" && dpkg-deb -x "$work"/linux-image-*.deb "$work/k"
kv=$(ls "$work/k/lib/modules")
modules="$work/k/lib/modules/$kv"
ird="$work/initrd"
mkdir -p "$ird"/{bin,sbin,proc,sys,dev,root,lib/modules/"$kv"/kernel}
cp "$(command -v busybox)" "$ird/bin/"
for applet in sh mount modprobe depmod ip chroot poweroff mkdir cat sed; do ln -s busybox "$ird/bin/$applet"; done
ln -s /bin/busybox "$ird/sbin/modprobe"
cp -a "$modules"/modules.* "$ird/lib/modules/$kv/"
for part in fs/9p fs/smb fs/netfs fs/fscache fs/nls fs/nfs fs/nfsd fs/lockd fs/nfs_common fs/exportfs \
    net/9p net/core net/dns_resolver net/sunrpc crypto lib arch drivers/virtio \
    drivers/net/virtio_net.ko drivers/net/net_failover.ko; do
    [ -e "$modules/kernel/$part" ] || continue
    mkdir -p "$(dirname "$ird/lib/modules/$kv/kernel/$part")"
    cp -a "$modules/kernel/$part" "$ird/lib/modules/$kv/kernel/$part"
done
(cd "$ird" && ./bin/busybox depmod -b . "$kv")
cat > "$ird/init" << 'EOF'
#!/bin/sh
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in virtio_pci virtio_net 9pnet_virtio 9p ctr ghash_generic cmac ccm gcm aesni_intel \
         sha512_generic sha256_generic hmac ecb md5 cifs nfsv4 nfsd; do modprobe $m 2> /dev/null; done
ctl=$(sed -n 's/.*tekra.ctl=\([^ ]*\).*/\1/p' /proc/cmdline)
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose hostroot /root
mount -t 9p -o trans=virtio,version=9p2000.L,cache=none ctl /root$ctl
mount -t proc proc /root/proc; mount -t sysfs sys /root/sys; mount -t devtmpfs dev /root/dev
mount -t tmpfs tmp /root/tmp; mount -t tmpfs run /root/run
ip link set lo up; ip link set eth0 up; ip addr add 10.0.2.15/24 dev eth0
ip route add default via 10.0.2.2
chroot /root /bin/bash $ctl/run.sh > /root$ctl/guest.log 2>&1
echo $? > /root$ctl/guest.rc
poweroff -f
EOF
chmod +x "$ird/init"
(cd "$ird" && find . | busybox cpio -o -H newc 2> /dev/null | gzip -1 > "$work/initrd.gz")

boot() {  # boot control-folder [qemu arguments...]: in the background
    local folder=$1
    shift
    timeout 1800 qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -smp 2 -m 4096 \
        -nographic -no-reboot -kernel "$work/k/boot/vmlinuz-$kv" -initrd "$work/initrd.gz" \
        -append "console=ttyS0 quiet panic=-1 tekra.ctl=$folder" \
        -virtfs local,path=/,mount_tag=hostroot,security_model=passthrough,readonly=on,multidevs=remap \
        -virtfs local,path="$folder",mount_tag=ctl,security_model=passthrough \
        -netdev user,id=n0 -device virtio-net-pci,netdev=n0 "$@" > "$folder/console.log" 2>&1 &
}

export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
export ASAN_OPTIONS=handle_sigill=1:symbolize=0:quarantine_size_mb=32:malloc_context_size=10:allocator_release_to_os_interval_ms=-1
export SSL_CERT_FILE=/dev/null TEKRA_TEST_NO_SYNC=1
# The shell text of the roles, for this machine and the others alike.
roles="role() { env TEKRA_NETWORK_ROLE=\$1 TEKRA_NETWORK_FOLDER=\$2 TEKRA_NETWORK_FORM=$form \
TEKRA_NETWORK_STEPS=$steps TEKRA_NETWORK_WORKER=\${3:-0} $binary \
--gtest_filter=ContentionTest.OneRoleOfTheNetworkFolderCheck --gtest_brief=1; }
folder_role() { env TEKRA_NETWORK_ROLE=\$1 TEKRA_NETWORK_FOLDER=\$2 $platform_binary \
--gtest_filter=FileTest.OneRoleOfTheNetworkFolderCheck --gtest_brief=1; }
# workers first-number folder logs: three workers; 0 when all three passed
workers() { local pids=() failed=0
  for w in \$1 \$((\$1 + 1)) \$((\$1 + 2)); do role work \$2 \$w > \$3/worker\$w.log 2>&1 & pids+=(\$!); done
  for pid in \${pids[@]}; do wait \$pid || failed=1; done; return \$failed; }
# start folder: once six workers are ready, tells them to go
start() { for _ in \$(seq 1 2400); do [ \$(ls \$1 | grep -c '^ready') -ge 6 ] && break; sleep 0.5; done
  touch \$1/go; }
waitfor() { for _ in \$(seq 1 2400); do [ -e \$1 ] && return 0; sleep 0.5; done; return 1; }"
eval "$roles"

status=0
if [ "$kind" = nfs ]; then
    # The folder's machine serves a folder of its own memory; the
    # workstation mounts it. They reach each other on a link of their own.
    mkdir -p "$ctl/server" "$ctl/client"
    cat > "$ctl/server/run.sh" << EOF
$roles
export LSAN_OPTIONS=$LSAN_OPTIONS ASAN_OPTIONS=$ASAN_OPTIONS SSL_CERT_FILE=/dev/null TEKRA_TEST_NO_SYNC=1
ip link set eth1 up; ip addr add 10.1.0.1/24 dev eth1
mkdir -p /tmp/share/set
mount -t tmpfs nfs /var/lib/nfs; mkdir -p /var/lib/nfs/v4recovery /run/rpcbind
touch /var/lib/nfs/etab /var/lib/nfs/rmtab
mount -t nfsd nfsd /proc/fs/nfsd
echo 10 > /proc/fs/nfsd/nfsv4gracetime; echo 10 > /proc/fs/nfsd/nfsv4leasetime
rpcbind -w
exportfs -o rw,sync,no_root_squash,no_subtree_check,fsid=0,insecure 10.1.0.0/24:/tmp/share
rpc.mountd && rpc.nfsd 4 || exit 1
role make /tmp/share/set > $ctl/server/make.log 2>&1 || exit 1
touch /tmp/share/set/exported
failed=0
start /tmp/share/set &
workers 0 /tmp/share/set $ctl/server || failed=1
waitfor /tmp/share/set/remote-done || failed=1
role check /tmp/share/set > $ctl/server/check.log 2>&1 || failed=1
folder_role wait-folder /tmp/share/set > $ctl/server/folder.log 2>&1 || failed=1
touch /tmp/share/set/all-done
sleep 5
exit \$failed
EOF
    cat > "$ctl/client/run.sh" << EOF
$roles
export LSAN_OPTIONS=$LSAN_OPTIONS ASAN_OPTIONS=$ASAN_OPTIONS SSL_CERT_FILE=/dev/null TEKRA_TEST_NO_SYNC=1
ip link set eth1 up; ip addr add 10.1.0.2/24 dev eth1
mkdir -p /tmp/share
for _ in \$(seq 1 300); do
    timeout 20 mount -t nfs4 -o vers=4.2 10.1.0.1:/ /tmp/share && [ -f /tmp/share/set/exported ] && break
    umount /tmp/share 2> /dev/null; sleep 1
done
grep -q ' /tmp/share nfs4 ' /proc/mounts || exit 1
failed=0
workers 3 /tmp/share/set $ctl/client || failed=1
touch /tmp/share/set/remote-done
folder_role hold-folder /tmp/share/set > $ctl/client/folder.log 2>&1 || failed=1
waitfor /tmp/share/set/all-done
umount /tmp/share
exit \$failed
EOF
    port=$((20000 + RANDOM % 20000))
    boot "$ctl/server" -netdev socket,id=n1,listen=127.0.0.1:$port \
        -device virtio-net-pci,netdev=n1,mac=52:54:00:00:01:01
    server_pid=$!
    sleep 2
    boot "$ctl/client" -netdev socket,id=n1,connect=127.0.0.1:$port \
        -device virtio-net-pci,netdev=n1,mac=52:54:00:00:01:02
    client_pid=$!
    wait "$server_pid" || true
    wait "$client_pid" || true
    for side in server client; do
        rc=$(cat "$ctl/$side/guest.rc" 2> /dev/null || echo none)
        [ "$rc" = 0 ] && continue
        echo "== the $side: $rc"
        tail -n 30 "$ctl/$side"/*.log
        status=1
    done
    grep '^records' "$ctl/server/check.log" || true
else
    # The folder's machine: this one, Samba on loopback, a port of its own.
    oplocks=no
    [ "$kind" = smb-oplocks ] && oplocks=yes
    share="$work/share"
    mkdir -p "$share/set" "$work"/samba/{private,lock,state,cache,pid,log}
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
    role make "$share/set" > "$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
    cat > "$ctl/run.sh" << EOF
$roles
export LSAN_OPTIONS=$LSAN_OPTIONS ASAN_OPTIONS=$ASAN_OPTIONS SSL_CERT_FILE=/dev/null TEKRA_TEST_NO_SYNC=1
mkdir -p /tmp/share
mount -t cifs //10.0.2.2/share /tmp/share -o guest,port=$port,vers=3.1.1 || exit 1
failed=0
workers 3 /tmp/share/set $ctl || failed=1
folder_role hold-folder /tmp/share/set > $ctl/folder.log 2>&1 || failed=1
umount /tmp/share
exit \$failed
EOF
    boot "$ctl"
    vm_pid=$!
    start "$share/set" &
    workers 0 "$share/set" "$work" || { tail -n 20 "$work"/worker*.log; status=1; }
    folder_role wait-folder "$share/set" > "$work/folder.log" 2>&1 ||
        { echo "== the folder's turn"; cat "$work/folder.log"; status=1; }
    wait "$vm_pid" || true
    rc=$(cat "$ctl/guest.rc" 2> /dev/null || echo none)
    if [ "$rc" != 0 ]; then
        echo "== the workstation: $rc"
        tail -n 30 "$ctl"/*.log
        status=1
    fi
    if role check "$share/set" > "$work/check.log" 2>&1; then
        grep '^records' "$work/check.log" || true
    else
        cat "$work/check.log"
        status=1
    fi
fi
echo "form $form, $kind: $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
