// tekra_cardkeys: moves the card data key pair of an installation between
// workstations.
//
//   tekra_cardkeys export FILE            writes the pair of this workstation's
//                                         registry store to the new file FILE
//                                         (mode 0600), sealed with a passphrase
//   tekra_cardkeys import [--replace] FILE
//                                         stores the pair of FILE in this
//                                         workstation's registry store
//   tekra_cardkeys own-settings-key DATAFOLDER
//                                         moves a data folder from the built-in
//                                         settings cipher to its own settings
//                                         key (made in this store when missing)
//   tekra_cardkeys new-card-key DATAFOLDER
//                                         gives the installation its second
//                                         card data key pair (X25519): made in
//                                         this store when missing, its public
//                                         key published in the data folder
//
// The settings key and the second pair of the store travel in the export
// file with the pair.
//
// The passphrase is read from the terminal without echo (twice on export),
// or as one line of standard input when that is not a terminal. The store is
// the one of TEKRA_REGISTRY_ROOT, as for the library. Exit 0 on success, 1 on
// failure, 2 on wrong usage.
#include <iostream>
#include <string>

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/SettingsKey.h"
#include "platform/os/console.h"

namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: tekra_cardkeys export FILE\n"
           "       tekra_cardkeys import [--replace] FILE\n"
           "       tekra_cardkeys own-settings-key DATAFOLDER\n"
           "       tekra_cardkeys new-card-key DATAFOLDER\n";
}

int Usage() {
    PrintUsage(std::cerr);
    return 2;
}

int Report(tekra::CardKeyFileStatus status) {
    if (status == tekra::CardKeyFileStatus::Ok) {
        std::cerr << "tekra_cardkeys: done\n";
        return 0;
    }
    std::cerr << "tekra_cardkeys: " << tekra::CardKeyFileStatusText(status) << '\n';
    return 1;
}

}  // namespace

// The passphrases read, wiped from memory on every way out.
struct Passphrases {
    std::string first, again;
    ~Passphrases() {
        platform::WipeSecret(first);
        platform::WipeSecret(again);
    }
};

int Run(int argc, char** argv, Passphrases& secrets) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        PrintUsage(std::cout);
        std::cout << "Moves the card data key pair and the settings key of this workstation's "
                     "machine hive to a passphrase-sealed file (export) and from one (import); "
                     "own-settings-key gives a data folder its own settings key.\n";
        return 0;
    }
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    std::string& passphrase = secrets.first;
    if (command == "export" && argc == 3) {
        std::string& again = secrets.again;
        if (!platform::ReadSecretLine("Passphrase: ", &passphrase) ||
            !platform::ReadSecretLine("Passphrase again: ", &again)) {
            std::cerr << "tekra_cardkeys: no passphrase\n";
            return 1;
        }
        if (again != passphrase) {
            std::cerr << "tekra_cardkeys: the passphrases differ\n";
            return 1;
        }
        return Report(tekra::ExportCardDataKeys(argv[2], passphrase));
    }
    if (command == "import" && (argc == 3 || (argc == 4 && std::string(argv[2]) == "--replace"))) {
        if (!platform::ReadSecretLine("Passphrase: ", &passphrase)) {
            std::cerr << "tekra_cardkeys: no passphrase\n";
            return 1;
        }
        return Report(tekra::ImportCardDataKeys(argv[argc - 1], passphrase, argc == 4));
    }
    if (command == "own-settings-key" && argc == 3) {
        std::string error;
        if (!tekra::MoveFolderToOwnSettingsKey(argv[2], "EncryptedOnlineTransPassword", &error)) {
            std::cerr << "tekra_cardkeys: " << error << '\n';
            return 1;
        }
        std::cerr << "tekra_cardkeys: done; export the keys again and import them on every "
                     "workstation\n";
        return 0;
    }
    if (command == "new-card-key" && argc == 3) {
        tekra::SetDataDir(argv[2]);
        std::string error;
        if (!tekra::MakeCardDataKey2(&error)) {
            std::cerr << "tekra_cardkeys: " << error << '\n';
            return 1;
        }
        std::cerr << "tekra_cardkeys: done; export the keys again and import them on every "
                     "workstation, then run the rebuild once\n";
        return 0;
    }
    return Usage();
}

int main(int argc, char** argv) {
    Passphrases secrets;
    return Run(argc, argv, secrets);
}
