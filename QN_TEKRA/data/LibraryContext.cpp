#include "QN_TEKRA/data/LibraryContext.h"

namespace tekra {

LibraryContext& Context() {
    static LibraryContext* context = new LibraryContext;  // lives to process end
    return *context;
}

void SetCaptionWords(const std::string& appName) {
    Context().appName = appName.empty() ? kDefaultAppName : appName;
    Context().productName = kProductName;
}

std::string AppName() {
    return Context().appName.empty() ? kDefaultAppName : Context().appName;
}

std::string ProductName() {
    return Context().productName.empty() ? kProductName : Context().productName;
}

std::string CaptionText() {
    return AppName() + " " + ProductName();
}

}  // namespace tekra
