#pragma once
// A magnetic-stripe reader on a serial line, for tests: the device side of a
// pseudo-terminal; a COM port is mapped to the other side (`Device`). Each
// time the port is opened the reader sends its sign-on (a MagTek reader sends
// 12 bytes ending in CR); each `Swipe` then sends the tracks as the reader
// reads them ("%B...?;...?+...?", error tracks "%E?", ";E?", "+E?") and a CR.
// A reader with an empty sign-on stays silent.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace peers {

class PtyCardReader {
  public:
    static constexpr const char kSignOn[] = "MAGTEK 1.00\r";

    explicit PtyCardReader(std::string signOn = kSignOn);
    ~PtyCardReader();
    PtyCardReader(const PtyCardReader&) = delete;
    PtyCardReader& operator=(const PtyCardReader&) = delete;

    bool Ready() const { return !device_.empty(); }
    // The path a COM port is mapped to.
    const std::string& Device() const { return device_; }
    // Sends `tracks` and a CR to the open port.
    void Swipe(const std::string& tracks);
    // The times the port was opened so far.
    int Opens() const { return opens_; }

  private:
    void Watch();

    int master_ = -1;
    int watch_ = -1;  // opens of the line
    std::string device_;
    std::string signOn_;
    std::mutex writeMutex_;
    std::atomic<int> opens_{0};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace peers
