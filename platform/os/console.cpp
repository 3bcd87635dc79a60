/*
 * Reads secrets from the terminal and does plain console input and output through replaceable
 * streams. ReadSecretLine switches echo off around a byte-at-a-time read of descriptor 0, then
 * restores the saved terminal settings. WipeSecret zeroes a string's whole room. The console
 * streams are plain globals, read without a lock.
 */
#include "platform/os/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace platform {

bool ReadSecretLine(const std::string& prompt, std::string* line) {
    std::cerr << prompt << std::flush;
    termios saved{};
    // A failed tcgetattr counts as no terminal, so echo is neither changed nor restored.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only ECHO is cleared, so canonical line input remains; TCSAFLUSH also discards input
        // typed before the change.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Clears whatever the caller's string held, so it cannot prefix the secret.
    WipeSecret(*line);
    line->reserve(256);
    bool read = false;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // End of input or an error ends the line; `read` stays false only when no byte came at
        // all.
        if (got <= 0) break;
        read = true;
        if (c == '\n') break;
        // Grown by hand: at capacity 256, a new room of 512 takes the copy, then the old 256 bytes
        // are zeroed before the swap hands them to `larger` to free.
        if (line->size() == line->capacity()) {
            std::string larger;
            larger.reserve(line->capacity() * 2);
            larger.assign(*line);
            WipeSecret(*line);
            line->swap(larger);
        }
        line->push_back(c);
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    // Drops the carriage return of a CRLF line end.
    if (read && !line->empty() && line->back() == '\r') line->pop_back();
    return read;
}

void WipeSecret(std::string& text) {
    // Resizing to capacity makes every byte of the room addressable, including old bytes past the
    // size; explicit_bzero is not optimised away the way a plain memset before a free can be.
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace platform

namespace platform {
namespace {

std::FILE* g_consoleIn = nullptr;
std::FILE* g_consoleOut = nullptr;

}  // namespace

void SetConsoleStreams(std::FILE* in, std::FILE* out) {
    g_consoleIn = in;
    g_consoleOut = out;
}

void WriteConsole(const std::string& text) {
    std::FILE* out = g_consoleOut ? g_consoleOut : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

bool ReadConsoleLine(std::string* line) {
    std::FILE* in = g_consoleIn ? g_consoleIn : stdin;
    line->clear();
    for (;;) {
        const int c = std::fgetc(in);
        // A last line without a newline still counts; end of input with nothing read, or a read
        // error, gives false.
        if (c == EOF) return !line->empty() && !std::ferror(in);
        if (c == '\n') return true;
        line->push_back(static_cast<char>(c));
    }
}

}  // namespace platform
