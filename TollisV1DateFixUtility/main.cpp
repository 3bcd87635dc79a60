// TollisV1DateFixUtility: loads libQN_TEKRA.so from its own folder and runs
// the library's date repair (see TollisV1DateFixUtility.h).
#include <string>
#include <vector>

#include "TollisV1DateFixUtility/TollisV1DateFixUtility.h"

int main(int argc, char** argv) {
    datefix::CTollisV1DateFixUtilityApp app;
    if (app.ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc))) app.InitInstance();
    return app.ExitCode();
}
