// libcurl and libssh loaded at their first use: a library that cannot be
// loaded, or lacks a function, fails the post and the connection as an
// unreachable host does, with the loader's words, and ends nothing.
#include "platform/network/netlibraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/network/https.h"
#include "platform/network/sftp.h"
#include "tests/support/testsupport.h"

namespace {

// What is wrong with the failed post and connection; empty when nothing.
std::string MissingLibrariesAnswered() {
    std::string wrong;
    // libz has none of libssh's functions.
    platform::SetNetworkLibrariesForTests("/nonexistent/libcurl.so.4", "libz.so.1");
    platform::HttpsRequest request;
    request.host = "127.0.0.1:9";
    request.path = "/";
    request.body = "x=1";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const platform::HttpsResponse answer = platform::HttpsPost(request);
        if (answer.failure != platform::HttpsResponse::Failure::Host || !answer.unreached ||
            answer.connected ||
            answer.error.rfind("could not load the network library /nonexistent/libcurl.so.4: ",
                               0) != 0)
            wrong += "post " + std::to_string(attempt) + ": " + answer.error + "\n";
    }

    platform::SftpClient client;
    client.SetKnownHostsFile("/nonexistent/known_hosts");
    for (int attempt = 0; attempt < 2; ++attempt) {
        client.Connect("127.0.0.1", 9);
        std::optional<platform::SftpEvent> event;
        testsupport::WaitUntil([&] { return (event = client.TakeEvent()).has_value(); });
        if (!event || event->kind != platform::SftpEvent::Kind::Connected ||
            event->error != platform::kSftpErrorConnect ||
            event->text !=
                "Cannot connect to 127.0.0.1:9: could not load the network library "
                "libz.so.1: it has no ssh_new")
            wrong += "connection " + std::to_string(attempt) + ": " +
                     (event ? event->text : "no event") + "\n";
    }
    return wrong;
}

TEST(NetworkLibrariesTest, ALibraryThatCannotBeLoadedFailsAsAnUnreachableHost) {
    // A fresh process: the libraries are loaded once, at their first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string wrong = MissingLibrariesAnswered();
            std::fputs(wrong.c_str(), stderr);
            std::exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
