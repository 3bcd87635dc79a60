// The cost of protecting the card fields of one card transaction record: the
// card-field cipher in memory (what every pack and unpack pays) beside the
// file API on the same 65 bytes (what the cipher would pay through files).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"
#include "platform/os/file.h"

namespace {

// Exactly 65 characters. Every copy, write and Transform call below passes 65, so the array's
// terminating zero is never copied. A change to the text's length must be matched in each of those
// counts and in Sealed.
constexpr char kCardText[] = "JANE           DOE            5500000000000004      1230902101234";

// A data folder, temporary folder and registry store of the bench's own,
// with the installation's key pair made in it.
class CardBenchFolder {
  public:
    // Whatever an earlier run left in the folder is removed first. Each benchmark's folder
    // therefore starts empty, and its key pair is prepared inside it.
    CardBenchFolder() : folder_(std::filesystem::temp_directory_path() / "tekra-bench-cards") {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "data");
        std::filesystem::create_directories(folder_ / "tmp");
        ::setenv("TEKRA_REGISTRY_ROOT", (folder_ / "reg").c_str(), 1);
        // The registry root and the data and temporary folders all point into the bench folder
        // before PrepareCardDataKeys runs.
        tekra::SetDataDir((folder_ / "data").string());
        tekra::SetTempDir((folder_ / "tmp").string());
        tekra::PrepareCardDataKeys();
        // When nothing comes back, keys_ stays null and Ready is false. Each benchmark then skips
        // before PublicHex or PrivateHex could dereference keys_.
        keys_ = tekra::CardDataKeys();
    }
    // Resets both folder settings and deletes the folder with its keys and files. The next
    // benchmark's CardBenchFolder then prepares its keys anew.
    ~CardBenchFolder() {
        tekra::SetDataDir("");
        tekra::SetTempDir("");
        std::filesystem::remove_all(folder_);
    }
    // Joins `name` onto the bench folder itself, beside the data and tmp folders rather than
    // inside either.
    std::string Path(const char* name) const { return (folder_ / name).string(); }
    // The public key as upper-case hex text, the form EncryptCardFile takes its key in. PrivateHex
    // gives DecryptCardFile its key the same way.
    std::string PublicHex() const {
        return tekra::EncodeHexUpper(keys_->publicKey.data(), keys_->publicKey.size());
    }
    std::string PrivateHex() const {
        return tekra::EncodeHexUpper(keys_->privateKey.data(), keys_->privateKey.size());
    }
    bool Ready() const { return keys_ != nullptr; }

  private:
    std::filesystem::path folder_;
    std::shared_ptr<const tekra::CardDataKeyPair> keys_;
};

// The buffers Transform works on: the 65 card bytes changed in place, a 74-byte key block and a
// tail of up to 15 bytes.
struct Sealed {
    std::uint8_t text[65];
    std::uint8_t keyBlock[74];
    std::uint8_t tail[15];
};

// A record's binding, as long as a typical one.
const std::uint8_t kBinding[] =
    "TEKRA card area\0CCtrans.dat\0\x01\x02\x03\x04"
    "ACCT-000123";

// Copies the plain text in afresh, so every call enciphers the same 65 bytes. It builds and binds
// a new cipher each time, so that setup is part of what the encipher benchmark times. Returns true
// only when Transform returns 1.
bool Seal(Sealed* sealed) {
    std::memcpy(sealed->text, kCardText, 65);
    std::size_t tailLength = 0;
    tekra::CardDataCipher cipher(0x42, tekra::CardDataCipher::kEncipher);
    cipher.Bind(kBinding);
    return cipher.Transform(sealed->text, 65, sealed->keyBlock, 74, sealed->tail, &tailLength) == 1;
}

void BM_CardFieldsEncipherInMemory(benchmark::State& state) {
    CardBenchFolder folder;
    if (!folder.Ready()) return state.SkipWithError("no key pair");
    Sealed sealed;
    for (auto _ : state) benchmark::DoNotOptimize(Seal(&sealed));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardFieldsEncipherInMemory);

void BM_CardFieldsDecipherInMemory(benchmark::State& state) {
    CardBenchFolder folder;
    Sealed sealed;
    // One record is sealed before the timing loop. Each pass deciphers a copy, because Transform
    // works in place and the sealed original must stay enciphered for the next pass.
    if (!folder.Ready() || !Seal(&sealed)) return state.SkipWithError("no key pair");
    for (auto _ : state) {
        Sealed copy = sealed;
        // Starts at 15, the whole tail array.
        std::size_t tailLength = 15;
        tekra::CardDataCipher cipher(0x42, tekra::CardDataCipher::kDecipher);
        cipher.Bind(kBinding);
        benchmark::DoNotOptimize(
            cipher.Transform(copy.text, 65, copy.keyBlock, 74, copy.tail, &tailLength));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardFieldsDecipherInMemory);

void BM_EncryptCardFile(benchmark::State& state) {
    CardBenchFolder folder;
    if (!folder.Ready()) return state.SkipWithError("no key pair");
    // The plain file is written once, before the loop. Each timed pass encrypts that same input to
    // the same output path.
    const std::string in = folder.Path("plain.bin");
    const std::string out = folder.Path("card.crypt");
    platform::File file;
    file.Open(in, platform::Access::Write, platform::ShareMode::None(),
              platform::Disposition::CreateAlways);
    file.WriteAt(0, kCardText, 65);
    file.Close();
    const std::string key = folder.PublicHex();
    for (auto _ : state)
        benchmark::DoNotOptimize(tekra::EncryptCardFile(key.c_str(), out.c_str(), in.c_str(), 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptCardFile);

void BM_DecryptCardFile(benchmark::State& state) {
    CardBenchFolder folder;
    if (!folder.Ready()) return state.SkipWithError("no key pair");
    const std::string in = folder.Path("plain.bin");
    const std::string crypt = folder.Path("card.crypt");
    const std::string out = folder.Path("back.bin");
    platform::File file;
    file.Open(in, platform::Access::Write, platform::ShareMode::None(),
              platform::Disposition::CreateAlways);
    file.WriteAt(0, kCardText, 65);
    file.Close();
    // The encrypted file is made once with the public key. Only its decryption with the private
    // key is timed.
    if (tekra::EncryptCardFile(folder.PublicHex().c_str(), crypt.c_str(), in.c_str(), 0) != 1)
        return state.SkipWithError("encryption failed");
    const std::string key = folder.PrivateHex();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tekra::DecryptCardFile(key.c_str(), crypt.c_str(), out.c_str(), 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecryptCardFile);

}  // namespace

BENCHMARK_MAIN();
