// The SSH side of the tests' SFTP server: a libssh server on loopback that
// takes a password login and hands the "sftp" subsystem to OpenSSH's own
// sftp-server, running in the served folder. Between the two it reads each
// SFTP request, so that a test can cut the session at a chosen step.
//
//   tekra-sftp-peer PORT HOSTKEY ROOT WORK USER PASSWORD SFTP-SERVER
//
// Listens on 127.0.0.1:PORT (prints "LISTENING" once it does) and serves each
// connection in a process of its own. Client paths are taken below ROOT: the
// leading "/" is dropped and sftp-server runs with ROOT as its folder.
//
// WORK/sftp.log gets one line a connection ("ssh: connection, login <user>")
// and one a request ("op <name> <path>").
//
// Cuts: a file WORK/cut holds one line a session, "<request> <n>
// before|after [channel]", e.g. "write 3 before"; each session that logs in
// takes the first line (the file is removed with the last). At the n-th
// request of that kind (open, close, read, write, opendir, readdir, remove,
// mkdir, rename, stat, lstat, fstat, realpath, setstat ...) the connection is
// dropped, either before the request reaches sftp-server or after it has
// been carried out but before its answer is sent. With "channel" only the
// SFTP channel is closed there; the SSH session stays until the client ends
// it (and opens no other channel).
//
// Holds: a line "<request> <n> hold" keeps the session's n-th request of
// that kind (and every request after it) from sftp-server, the transfer
// paused part way: the peer writes WORK/paused then, and lets the requests
// through once WORK/release exists (or after 20 seconds, before a client
// would give up on its answer).
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Options {
    std::string root, work, user, password, server;
};

const std::map<int, std::string>& RequestNames() {
    static const std::map<int, std::string> names{
        {3, "open"},      {4, "close"},     {5, "read"},     {6, "write"},   {7, "lstat"},
        {8, "fstat"},     {11, "opendir"},  {12, "readdir"}, {13, "remove"}, {14, "mkdir"},
        {15, "rmdir"},    {16, "realpath"}, {17, "stat"},    {18, "rename"}, {9, "setstat"},
        {10, "fsetstat"}, {19, "readlink"}, {20, "symlink"}};
    return names;
}

// Requests whose first field after the id is a path (rename: two paths).
bool HasPath(int type) {
    return type == 3 || type == 7 || type == 11 || type == 13 || type == 14 || type == 15 ||
           type == 16 || type == 17 || type == 18 || type == 9 || type == 19 || type == 20;
}

std::uint32_t Get32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) |
           (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::string Put32(std::uint32_t v) {
    std::string s(4, '\0');
    s[0] = char(v >> 24);
    s[1] = char(v >> 16);
    s[2] = char(v >> 8);
    s[3] = char(v);
    return s;
}

std::string Local(const std::string& path) {
    std::size_t at = 0;
    while (at < path.size() && path[at] == '/') ++at;
    return at == path.size() ? std::string(".") : path.substr(at);
}

void Log(const Options& o, const std::string& line) {
    std::ofstream(o.work + "/sftp.log", std::ios::app) << line << "\n";
}

struct Cut {
    std::string request;
    int count = 0;
    bool after = false;
    bool channelOnly = false;
    bool hold = false;
};

Cut TakeCut(const Options& o) {
    Cut cut;
    const std::string path = o.work + "/cut";
    std::string first, rest;
    {
        std::ifstream in(path);
        if (!in) return cut;
        std::getline(in, first);
        std::ostringstream others;
        others << in.rdbuf();
        rest = others.str();
    }
    std::istringstream line(first);
    std::string when, what;
    line >> cut.request >> cut.count >> when >> what;
    cut.after = when == "after";
    cut.hold = when == "hold";
    cut.channelOnly = what == "channel";
    if (rest.find_first_not_of(" \r\n") == std::string::npos) {
        ::unlink(path.c_str());
    } else {
        std::ofstream(path, std::ios::trunc) << rest;
    }
    return cut;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Relays the subsystem between the channel and sftp-server.
void Relay(const Options& o, ssh_session session, ssh_channel channel) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        if (::chdir(o.root.c_str()) != 0) ::_exit(126);
        ::execl(o.server.c_str(), o.server.c_str(), "-e", "-l", "QUIET", (char*)nullptr);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    const Cut cut = TakeCut(o);
    std::map<std::string, int> seen;
    std::string fromClient, fromServer;
    bool haveCutId = false;
    std::uint32_t cutId = 0;
    bool initDone = false;
    // Requests kept from sftp-server while a hold lasts, in their order.
    bool holding = false;
    std::string held;
    std::chrono::steady_clock::time_point holdEnds;
    auto drop = [&] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (cut.channelOnly) {
            // The channel ends; the session lives on until the client leaves.
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
            while (ssh_message message = ssh_message_get(session)) {
                ssh_message_reply_default(message);
                ssh_message_free(message);
            }
        }
        ::_exit(0);  // the connection goes with the process, unannounced
    };
    char buffer[65536];
    for (;;) {
        if (holding && (::access((o.work + "/release").c_str(), F_OK) == 0 ||
                        std::chrono::steady_clock::now() >= holdEnds)) {
            holding = false;
            WriteAll(in[1], held);
            held.clear();
        }
        pollfd items[2] = {{ssh_get_fd(session), POLLIN, 0}, {out[0], POLLIN, 0}};
        ::poll(items, 2, 50);
        const int got = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0);
        // The client's end of the channel reads as SSH_EOF once what it sent
        // is taken (0 in older libssh): the relay ends there, or it would
        // spin on a socket that stays readable.
        if (got == SSH_ERROR || got == SSH_EOF) break;
        if (got > 0) fromClient.append(buffer, static_cast<std::size_t>(got));
        if (got == 0 && ssh_channel_is_eof(channel)) break;
        while (fromClient.size() >= 5) {
            const std::uint32_t length = Get32(fromClient, 0);
            if (fromClient.size() < 4 + length) break;
            std::string packet = fromClient.substr(4, length);
            fromClient.erase(0, 4 + length);
            const int type = std::uint8_t(packet[0]);
            if (!initDone || packet.size() < 5) {
                initDone = true;  // SSH_FXP_INIT carries a version, not an id
                WriteAll(in[1], Put32(std::uint32_t(packet.size())) + packet);
                continue;
            }
            const std::uint32_t id = Get32(packet, 1);
            std::string name = "request" + std::to_string(type);
            if (auto it = RequestNames().find(type); it != RequestNames().end()) name = it->second;
            std::string shown;
            if (HasPath(type) && packet.size() >= 9) {
                // Rewrites the path (and rename's second path) below ROOT.
                std::string rebuilt = packet.substr(0, 5);
                std::size_t at = 5;
                const int paths = type == 18 ? 2 : 1;
                for (int p = 0; p < paths && at + 4 <= packet.size(); ++p) {
                    const std::uint32_t n = Get32(packet, at);
                    const std::string path = packet.substr(at + 4, n);
                    shown += (p ? " " : "") + path;
                    const std::string local = Local(path);
                    rebuilt += Put32(std::uint32_t(local.size())) + local;
                    at += 4 + n;
                }
                rebuilt += packet.substr(std::min(at, packet.size()));
                packet = rebuilt;
            }
            Log(o, "op " + name + " " + shown);
            if (!cut.request.empty() && name == cut.request && ++seen[name] == cut.count) {
                if (cut.hold) {
                    holding = true;
                    holdEnds = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    std::ofstream(o.work + "/paused") << name << " " << cut.count << "\n";
                } else {
                    if (!cut.after) drop();
                    haveCutId = true;
                    cutId = id;
                }
            }
            const std::string framed = Put32(std::uint32_t(packet.size())) + packet;
            if (holding)
                held += framed;
            else
                WriteAll(in[1], framed);
        }
        if (items[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            fromServer.append(buffer, static_cast<std::size_t>(n));
            while (fromServer.size() >= 4) {
                const std::uint32_t length = Get32(fromServer, 0);
                if (fromServer.size() < 4 + length) break;
                const std::string packet = fromServer.substr(0, 4 + length);
                fromServer.erase(0, 4 + length);
                if (haveCutId && length >= 5 && Get32(packet, 5) == cutId) drop();
                if (ssh_channel_write(channel, packet.data(), std::uint32_t(packet.size())) ==
                    SSH_ERROR)
                    drop();
            }
        }
    }
    ::close(in[1]);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
}

void Serve(const Options& o, ssh_session session) {
    if (ssh_handle_key_exchange(session) != SSH_OK) return;
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
    bool in = false;
    while (!in) {
        ssh_message message = ssh_message_get(session);
        if (message == nullptr) return;
        if (ssh_message_type(message) == SSH_REQUEST_AUTH &&
            ssh_message_subtype(message) == SSH_AUTH_METHOD_PASSWORD) {
            const char* user = ssh_message_auth_user(message);
            // libssh 0.10 marks the message API deprecated in favour of server
            // callbacks; this peer stays on the plain message loop it reads
            // every request through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            const char* password = ssh_message_auth_password(message);
#pragma GCC diagnostic pop
            if (user != nullptr && password != nullptr && o.user == user &&
                o.password == password) {
                Log(o, std::string("ssh: connection, login ") + user);
                ssh_message_auth_reply_success(message, 0);
                in = true;
            } else {
                Log(o, "ssh: connection, login refused");
                ssh_message_reply_default(message);
            }
        } else {
            ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
            ssh_message_reply_default(message);
        }
        ssh_message_free(message);
    }
    ssh_channel channel = nullptr;
    for (;;) {
        ssh_message message = ssh_message_get(session);
        if (message == nullptr) return;
        const int type = ssh_message_type(message);
        const int subtype = ssh_message_subtype(message);
        if (channel == nullptr && type == SSH_REQUEST_CHANNEL_OPEN &&
            subtype == SSH_CHANNEL_SESSION) {
            channel = ssh_message_channel_request_open_reply_accept(message);
        } else if (channel != nullptr && type == SSH_REQUEST_CHANNEL &&
                   subtype == SSH_CHANNEL_REQUEST_SUBSYSTEM &&
                   std::strcmp(ssh_message_channel_request_subsystem(message), "sftp") == 0) {
            ssh_message_channel_request_reply_success(message);
            ssh_message_free(message);
            break;
        } else {
            ssh_message_reply_default(message);
        }
        ssh_message_free(message);
    }
    Relay(o, session, channel);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s PORT HOSTKEY ROOT WORK USER PASSWORD SFTP-SERVER\n",
                     argv[0]);
        return 2;
    }
    Options o{argv[3], argv[4], argv[5], argv[6], argv[7]};
    ::signal(SIGCHLD, SIG_IGN);  // connection processes are not waited for
    ssh_init();
    ssh_bind bind = ssh_bind_new();
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT_STR, argv[1]);
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, argv[2]);
    if (ssh_bind_listen(bind) != SSH_OK) {
        std::fprintf(stderr, "cannot listen: %s\n", ssh_get_error(bind));
        return 1;
    }
    std::printf("LISTENING\n");
    std::fflush(stdout);
    for (;;) {
        ssh_session session = ssh_new();
        if (ssh_bind_accept(bind, session) != SSH_OK) {
            ssh_free(session);
            continue;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ssh_bind_free(bind);
            ::signal(SIGCHLD, SIG_DFL);
            Serve(o, session);
            ssh_disconnect(session);
            ssh_free(session);
            ::_exit(0);
        }
        ssh_free(session);
    }
}
