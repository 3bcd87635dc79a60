#pragma once
// The console of the engine's maintenance tools, fed from a text and captured.
#include <cstdio>
#include <string>

#include "platform/os/console.h"

namespace isam::test {

// Console input from a text, output captured.
class Console {
  public:
    explicit Console(const std::string& input = "") : text_(input) {
        in_ = text_.empty() ? std::fopen("/dev/null", "r")
                            : fmemopen(text_.data(), text_.size(), "r");
        out_ = std::tmpfile();
        platform::SetConsoleStreams(in_, out_);
    }
    ~Console() {
        platform::SetConsoleStreams(nullptr, nullptr);
        std::fclose(in_);
        std::fclose(out_);
    }
    std::string Output() const {
        std::fflush(out_);
        std::string text;
        std::rewind(out_);
        for (int c; (c = std::fgetc(out_)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }

  private:
    std::string text_;
    std::FILE* in_;
    std::FILE* out_;
};

}  // namespace isam::test
