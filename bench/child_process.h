#pragma once
// Bench support: a forked worker process with a pipe each way, as the tests'
// support has one (the library itself never forks). The child runs `body`
// and leaves with its result through _exit, so that nothing of the parent's
// (its benchmark state, its exit handlers, its work folder) runs twice.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

class BenchChild {
  public:
    using Body = std::function<int(BenchChild& self)>;
    explicit BenchChild(const Body& body) {
        if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) std::abort();
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            ::close(toChild_[1]);
            ::close(toParent_[0]);
            const int code = body(*this);
            std::fflush(nullptr);
            ::_exit(code);
        }
        ::close(toChild_[0]);
        ::close(toParent_[1]);
    }
    ~BenchChild() {
        if (pid_ > 0 && !waited_) {
            ::close(toChild_[1]);
            Wait();
        }
    }
    BenchChild(const BenchChild&) = delete;
    BenchChild& operator=(const BenchChild&) = delete;

    void Tell() { Put(toChild_[1]); }
    void Hear() { Get(toParent_[0]); }
    void TellParent() { Put(toParent_[1]); }
    void HearParent() { Get(toChild_[0]); }

    // The child's exit code, or -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
        }
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static void Put(int fd) {
        const char byte = 'x';
        if (::write(fd, &byte, 1) != 1) std::abort();
    }
    static void Get(int fd) {
        char byte = 0;
        if (::read(fd, &byte, 1) != 1) std::abort();
    }

    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    int pid_ = -1;
    bool waited_ = false;
};
