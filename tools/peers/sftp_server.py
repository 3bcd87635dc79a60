#!/usr/bin/env python3
"""An SFTP server on loopback for the transfer tests: Debian's rclone serving
a folder with password login and a host key made now with ssh-keygen.

  sftp_server.py ROOT WORK USER PASSWORD [--port N] [--openssh PEER]

With --openssh the server is OpenSSH's sftp-server behind PEER (the
program tools/peers/sftp_peer.cpp builds: password login, the cuts a test
asks for in WORK/cut, the requests in WORK/sftp.log); else rclone.

ROOT is the folder served as "/". WORK receives the host key ("hostkey",
"hostkey.pub"), a second key that is not the server's ("otherkey.pub"),
and the server's access log ("sftp.log", rclone -v). With --port the server
listens there (a test that restarts a server keeps its port); else on a free
port. Prints "READY <port>" once the server listens and runs until SIGTERM,
which stops the server.
"""
import os
import signal
import socket
import subprocess
import sys
import time


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def keygen(path):
    if not os.path.exists(path):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", path],
                       check=True, stdin=subprocess.DEVNULL)


def main():
    args = sys.argv[1:]
    port = None
    if "--port" in args:
        i = args.index("--port")
        port = int(args[i + 1])
        del args[i:i + 2]
    front = None
    if "--openssh" in args:
        i = args.index("--openssh")
        front = args[i + 1]
        del args[i:i + 2]
    root, work, user, password = args
    keygen(os.path.join(work, "hostkey"))
    keygen(os.path.join(work, "otherkey"))
    # No key logs in: an empty list of authorized keys.
    no_keys = os.path.join(work, "no_authorized_keys")
    open(no_keys, "w").close()
    if port is None:
        port = free_port()
    log_path = os.path.join(work, "sftp.log")
    log = open(log_path, "ab")
    env = dict(os.environ, RCLONE_CONFIG=os.path.join(work, "rclone.conf"))
    if front:
        command = [front, str(port), os.path.join(work, "hostkey"), root, work, user, password,
                   "/usr/lib/openssh/sftp-server"]
    else:
        command = ["rclone", "serve", "sftp", root, "--addr", "127.0.0.1:%d" % port, "--user",
                   user, "--pass", password, "--key", os.path.join(work, "hostkey"),
                   "--authorized-keys", no_keys, "--dir-cache-time", "0s", "-v"]
    # A group of its own: the OpenSSH peer serves each connection in a child.
    server = subprocess.Popen(command, stdout=log, stderr=log, stdin=subprocess.DEVNULL, env=env,
                              start_new_session=True)

    def stop(*_):
        # rclone lingers on SIGTERM; it keeps nothing worth a clean end. The
        # main thread's wait then returns and the peer ends.
        try:
            os.killpg(server.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGTERM, stop)
    deadline = time.time() + 120
    while time.time() < deadline:
        if server.poll() is not None:
            sys.exit(1)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as probe:
                probe.recv(1)  # the server's banner: it listens and answers
                break
        except OSError:
            time.sleep(0.05)
    else:
        stop()
        server.wait()
        sys.exit(1)
    print("READY %d" % port, flush=True)
    server.wait()


if __name__ == "__main__":
    main()
