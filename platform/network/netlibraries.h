#pragma once
// libcurl and libssh, loaded at their first use. The HTTPS posts and the SFTP
// client call them through the tables below, so that a process that makes
// neither (most runs of the library) does not load the two libraries and the
// twenty-odd under them (Kerberos, LDAP, GnuTLS, HTTP/2 ...) when it starts.
// Their headers still give the types and constants.
//
// Each library is loaded by the soname its Debian package ships (all
// symbols bound, kept out of the process's global scope) and each function
// of its table resolved, once, on the first call of any thread; it is never
// unloaded. A library that cannot be loaded, or lacks a function, leaves its
// table unusable for the life of the process, with the same words on every
// call.
//
// Internal to the network room.
#include <curl/curl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <string>

// The libcurl functions called, by their names without "curl_".
#define TEKRA_CURL_FUNCTIONS(F) \
    F(global_init)              \
    F(easy_init)                \
    F(easy_setopt)              \
    F(easy_perform)             \
    F(easy_getinfo)             \
    F(easy_strerror)            \
    F(easy_cleanup)             \
    F(slist_append)             \
    F(slist_free_all)

// The libssh functions called, by their own names.
#define TEKRA_SSH_FUNCTIONS(F)     \
    F(ssh_new)                     \
    F(ssh_free)                    \
    F(ssh_options_set)             \
    F(ssh_connect)                 \
    F(ssh_disconnect)              \
    F(ssh_is_connected)            \
    F(ssh_get_error)               \
    F(ssh_session_is_known_server) \
    F(ssh_get_server_publickey)    \
    F(ssh_get_publickey_hash)      \
    F(ssh_get_fingerprint_hash)    \
    F(ssh_clean_pubkey_hash)       \
    F(ssh_string_free_char)        \
    F(ssh_key_free)                \
    F(ssh_userauth_password)       \
    F(ssh_channel_is_open)         \
    F(ssh_channel_is_eof)          \
    F(sftp_new)                    \
    F(sftp_init)                   \
    F(sftp_free)                   \
    F(sftp_get_error)              \
    F(sftp_stat)                   \
    F(sftp_lstat)                  \
    F(sftp_attributes_free)        \
    F(sftp_open)                   \
    F(sftp_read)                   \
    F(sftp_write)                  \
    F(sftp_close)                  \
    F(sftp_opendir)                \
    F(sftp_readdir)                \
    F(sftp_dir_eof)                \
    F(sftp_closedir)               \
    F(sftp_mkdir)                  \
    F(sftp_rename)                 \
    F(sftp_unlink)

namespace platform {

// The Debian sonames: libcurl4 (OpenSSL flavour) and libssh-4.
constexpr char kCurlLibrary[] = "libcurl.so.4";
constexpr char kSshLibrary[] = "libssh.so.4";

struct CurlLibrary {
#define TEKRA_CURL_SLOT(name) decltype(&::curl_##name) name = nullptr;
    TEKRA_CURL_FUNCTIONS(TEKRA_CURL_SLOT)
#undef TEKRA_CURL_SLOT
};

struct SshLibrary {
#define TEKRA_SSH_SLOT(name) decltype(&::name) name = nullptr;
    TEKRA_SSH_FUNCTIONS(TEKRA_SSH_SLOT)
#undef TEKRA_SSH_SLOT
};

// libcurl, its process-wide set-up (curl_global_init) done once before the
// first table is handed out; null with `error` set ("could not load the
// network library libcurl.so.4: " and the loader's words) when it cannot be
// used.
const CurlLibrary* Curl(std::string& error);
// libssh (it sets itself up as it is loaded); null with `error` set as for
// `Curl`.
const SshLibrary* Ssh(std::string& error);

// Tests: the files loaded in place of the two sonames ("" keeps a soname).
// Only a library's first use reads them.
void SetNetworkLibrariesForTests(const std::string& curl, const std::string& ssh);

}  // namespace platform
