// tekra-cclist: lists the United States card transactions of a data folder,
// one line a record in linked-id order, card numbers masked to their last
// four. The folder's files are only read; a folder without "CCtrans.dat" is
// refused before anything is opened. The card numbers are deciphered with
// the installation's key pair of the registry store (TEKRA_REGISTRY_ROOT);
// a record this workstation cannot decipher shows "(unreadable)".
//
//   tekra-cclist <data folder>
//
// Line: linked id, code, authorized amount, settlement amount, approval
// code, response code, masked number, each after a tab.
//
// Exit codes: 0 listed, 1 the folder or its files cannot be opened, 2 usage.
#include <cstdio>
#include <string>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/file.h"

namespace {

std::string Money(std::int32_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", cents / 100, (cents < 0 ? -cents : cents) % 100);
    return text;
}

int List() {
    using namespace tekra;
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    const IndexDefinition* index = file != nullptr ? IndexNamed(*file, "LINKED TRANS ID") : nullptr;
    if (index == nullptr) return 1;
    BaseVISANETTRANS_LIB r(*file);
    for (auto at = r.FindFirst(*index, nullptr, nullptr); at > 0;
         at = r.FindNext(*index, false, nullptr, nullptr)) {
        const std::string number =
            r.CardDataUnreadable() ? std::string("(unreadable)") : MaskCardNumber(r.AcctNo).ToStd();
        std::printf("%u\t%s\t%s\t%s\t%s\t%s\t%s\n", r.LinkedTransId.Value(), r.Code.GetText(),
                    Money(r.AuthAmt.Cents()).c_str(), Money(r.SettlAmt.Cents()).c_str(),
                    r.AuthCode.GetText(), r.ResponseCode.GetText(), number.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(
            "usage: tekra-cclist <data folder>\n"
            "Lists the data folder's card transactions, one a line: linked id, code, "
            "amounts, approval code, response, the card number masked. Reads only.\n",
            stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs("usage: tekra-cclist <data folder>\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    if (!platform::FileExists(folder + "/CCtrans.dat")) {
        std::fprintf(stderr, "tekra-cclist: %s holds no card transactions\n", folder.c_str());
        return 1;
    }
    using namespace tekra;
    if (!BuildLoadTimeObjects()) return 1;
    SetDataDir(folder);
    int result = 1;
    if (Database().Open(DBManager::kLibraryFiles) == 1) result = List();
    CloseDatabaseAtExit();
    Database().Unload();
    DestroyLoadTimeObjects();
    return result;
}
