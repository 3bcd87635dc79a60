/*
 * Pipes a passphrase in place of standard input and reads it with ReadSecretLine. It then checks
 * that WipeSecret empties the string without reallocating and leaves no 'p' anywhere in its
 * capacity.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/os/console.h"

namespace {

// A passphrase read from standard input leaves no byte of itself behind once
// wiped, however long it is.
TEST(SecretLineTest, APassphraseReadIsWipedWhole) {
    for (const std::size_t length : {std::size_t{12}, std::size_t{3000}}) {
        SCOPED_TRACE(length);
        const std::string secret(length, 'p');
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Standard input is saved so it can be put back right after the read.
        const int savedIn = ::dup(0);
        ASSERT_EQ(::dup2(fds[0], 0), 0);
        // A second line follows so the read must stop at the first newline.
        const std::string input = secret + "\nnext line\n";
        ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
        std::string line;
        const bool read = platform::ReadSecretLine("", &line);
        ::dup2(savedIn, 0);
        ::close(savedIn);
        ::close(fds[0]);
        ASSERT_TRUE(read);
        EXPECT_EQ(line, secret);
        const char* room = line.data();
        const std::size_t capacity = line.capacity();
        platform::WipeSecret(line);
        EXPECT_TRUE(line.empty());
        // An unchanged data pointer means the scan below covers the very memory that held the
        // secret.
        ASSERT_EQ(line.data(), room);
        EXPECT_EQ(std::string(room, capacity).find('p'), std::string::npos);
    }
}

}  // namespace
