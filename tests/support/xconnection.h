#pragma once
// The test process's one connection to the X server (xinput.h), for the
// support files that talk to the server.
#include <functional>
#include <string>

struct _XDisplay;

namespace testsupport::xconnection {

// Makes the errors of the connection's requests its calls' own (never the
// end of the process); done before the process's toolkit opens its own
// connection (the XServer's start does it), it is never swapped under the
// toolkit's own handling of its errors.
void InstallErrorHandler();

// Runs `use` on the connection with its lock held (opened first when there
// is none, to the display DISPLAY names); `use` returns whether it did its
// work, and says why not in its argument. False, with why, when no
// connection can be opened. The failure is the calling thread's
// XInputFailure().
bool With(const std::function<bool(_XDisplay* display, std::string& why)>& use);

}  // namespace testsupport::xconnection
