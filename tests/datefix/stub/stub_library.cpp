// A small stand-in for libQN_TEKRA.so in the date-fix program's tests: the
// two exports the program binds, each writing its call as one line to the
// file DATEFIX_STUB_LOG names. InitQN_TEKRA answers DATEFIX_STUB_INIT_RESULT
// (1 when unset). Built without ResetDatesUtility (DATEFIX_STUB_INIT_ONLY) it
// is the library whose second export is missing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Note(const std::string& line) {
    const char* path = std::getenv("DATEFIX_STUB_LOG");
    if (path == nullptr) return;
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), log);
        std::fclose(log);
    }
}

std::string Text(const char* text) {
    return text == nullptr ? "@null" : "\"" + std::string(text) + "\"";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int InitQN_TEKRA(
    const char* merchantIni, const char* practiceIni, const char* dataPath,
    std::uint32_t merchantId, const char* logName, const char* appName, const char* accountDesc,
    const char* balanceDesc, const char* ocxDir, int receiptOption, const char* featureName) {
    Note("InitQN_TEKRA(" + Text(merchantIni) + ", " + Text(practiceIni) + ", " + Text(dataPath) +
         ", " + std::to_string(merchantId) + ", " + Text(logName) + ", " + Text(appName) + ", " +
         Text(accountDesc) + ", " + Text(balanceDesc) + ", " + Text(ocxDir) + ", " +
         std::to_string(receiptOption) + ", " + Text(featureName) + ")");
    const char* result = std::getenv("DATEFIX_STUB_INIT_RESULT");
    return result == nullptr ? 1 : std::atoi(result);
}

#ifndef DATEFIX_STUB_INIT_ONLY
extern "C" __attribute__((visibility("default"))) int ResetDatesUtility() {
    Note("ResetDatesUtility()");
    return 0;
}
#endif
