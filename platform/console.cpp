/*
 * Reads one line from standard input with terminal echo turned off, and restores the saved
 * terminal settings afterwards.
 */
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace platform {

bool ReadSecretLine(const std::string& prompt, std::string* line) {
    std::cerr << prompt << std::flush;
    termios saved {};
    // Terminal modes are touched only when input is a terminal and its settings could be read.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // `TCSAFLUSH` also discards input typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    line->clear();
    const bool read = static_cast<bool>(std::getline(std::cin, *line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // Moves to a new line, since the typed Enter was not echoed.
        std::cerr << '\n';
    }
    // Drops the '\r' of a CRLF line end.
    if (read && !line->empty() && line->back() == '\r') line->pop_back();
    return read;
}

}  // namespace platform
