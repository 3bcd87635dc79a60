#include "tests/support/card_scan.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace testsupport {

namespace {

// Every byte with bit 7 cleared: the text under any parity.
std::string WithoutParity(std::string_view bytes) {
    std::string plain(bytes);
    for (char& c : plain) c = static_cast<char>(c & 0x7F);
    return plain;
}

// The text without the blanks and dashes that group a printed number.
std::string Ungrouped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        if (c != ' ' && c != '-') out += c;
    return out;
}

int NibbleOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes that hexadecimal text in `bytes` spells, read from its hex
// digits alone (whatever stands between them) starting at the first or the
// second digit.
std::string FromHexDigits(std::string_view bytes, int skip) {
    std::string out;
    int high = -1;
    for (char c : bytes) {
        const int nibble = NibbleOf(c);
        if (nibble < 0) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        if (high < 0) {
            high = nibble;
        } else {
            out += static_cast<char>(high << 4 | nibble);
            high = -1;
        }
    }
    return out;
}

// A byte that no form reads as part of a number: no digit, with or without
// its parity bit, no hexadecimal digit, no blank or dash that grouping
// drops. Such a byte ends any number of the digit and parity forms and the
// hexadecimal forms pass over it, so one of them stands for a whole run.
bool Inert(char c) {
    const char low = static_cast<char>(c & 0x7F);
    return !(low >= '0' && low <= '9') && NibbleOf(c) < 0 && c != ' ' && c != '-';
}

// Appends `bytes` to `out` with each run of inert bytes cut to its first:
// the same findings in every form, from a fraction of the bytes of a file of
// mostly zeros (an undo log, an index's empty nodes). `inert` carries
// whether `out` ends in such a run from one piece of a file to the next.
void AppendWithoutInertRuns(std::string_view bytes, std::string& out, bool& inert) {
    for (std::size_t at = 0; at < bytes.size();) {
        // Zeros, the commonest run, eight at a time.
        std::uint64_t word = 1;
        if (inert && bytes.size() - at >= sizeof word)
            std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word == 0) {
            at += sizeof word;
            continue;
        }
        const char c = bytes[at++];
        const bool next = Inert(c);
        if (!(next && inert)) out += c;
        inert = next;
    }
}

std::string WithoutInertRuns(std::string_view bytes) {
    std::string out;
    bool inert = false;
    AppendWithoutInertRuns(bytes, out, inert);
    return out;
}

bool Has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

const std::vector<std::string>& TestCardNumbers() {
    static const std::vector<std::string> numbers{"4111111111111111", "4111111111111112",
                                                  "5500000000000004", "5555555555554444",
                                                  "378282246310005",  "6011000990139424"};
    return numbers;
}

std::vector<CardFinding> FindCardNumbers(std::string_view whole,
                                         const std::vector<std::string>& numbers) {
    const std::string plain = WithoutInertRuns(whole);
    const std::string_view bytes = plain;
    const std::string grouped = Ungrouped(bytes);
    const std::string parity = WithoutParity(bytes);
    std::string hexBytes[2], hexPlain[2];
    for (int skip : {0, 1}) {
        hexBytes[skip] = FromHexDigits(bytes, skip);
        hexPlain[skip] = WithoutParity(hexBytes[skip]);
    }
    std::vector<CardFinding> findings;
    for (const std::string& number : numbers) {
        const char* form = nullptr;
        if (Has(plain, number) || Has(grouped, number))
            form = "digits";
        else if (Has(parity, number))
            form = "parity";
        else if (Has(hexBytes[0], number) || Has(hexBytes[1], number))
            form = "hex";
        else if (Has(hexPlain[0], number) || Has(hexPlain[1], number))
            form = "parity hex";
        if (form) findings.push_back({number, form, ""});
    }
    return findings;
}

std::vector<CardFinding> FindTrackData(std::string_view bytes) {
    static const std::regex track1("%B[0-9]{12,19}|\\^[A-Za-z .'/-]{2,26}\\^[0-9]{4}");
    static const std::regex track2("[0-9]{12,19}=[0-9]{4}");
    const std::string text(bytes);
    std::vector<CardFinding> findings;
    std::smatch match;
    if (std::regex_search(text, match, track1)) findings.push_back({match.str(), "track 1", ""});
    if (std::regex_search(text, match, track2)) findings.push_back({match.str(), "track 2", ""});
    return findings;
}

std::vector<CardFinding> FindCodes(std::string_view bytes, const std::vector<std::string>& codes) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::vector<CardFinding> findings;
    for (const std::string& code : codes) {
        for (std::size_t at = bytes.find(code); at != std::string_view::npos;
             at = bytes.find(code, at + 1)) {
            const std::size_t end = at + code.size();
            if ((at == 0 || !digit(bytes[at - 1])) && (end >= bytes.size() || !digit(bytes[end]))) {
                findings.push_back({code, "code", ""});
                break;
            }
        }
    }
    return findings;
}

std::vector<CardFinding> FindCardNumbersInFile(const std::string& path,
                                               const std::vector<std::string>& numbers) {
    // Read a piece at a time, its inert runs cut as it comes: a file of a
    // megabyte of zeros is never held whole.
    std::ifstream in(path, std::ios::binary);
    std::string kept;
    bool inert = false;
    char piece[1 << 16];
    while (in.read(piece, sizeof piece) || in.gcount() > 0)
        AppendWithoutInertRuns(std::string_view(piece, static_cast<std::size_t>(in.gcount())), kept,
                               inert);
    std::vector<CardFinding> findings = FindCardNumbers(kept, numbers);
    for (CardFinding& finding : findings) finding.where = path;
    return findings;
}

std::vector<CardFinding> FindCardNumbersInTree(const std::string& folder,
                                               const std::vector<std::string>& numbers) {
    std::vector<CardFinding> findings;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        for (CardFinding& finding : FindCardNumbersInFile(it->path().string(), numbers))
            findings.push_back(std::move(finding));
    }
    return findings;
}

std::string Describe(const std::vector<CardFinding>& findings) {
    std::string text;
    for (const CardFinding& finding : findings)
        text += (finding.where.empty() ? std::string("text") : finding.where) + ": " +
                finding.number + " as " + finding.form + "\n";
    return text;
}

::testing::AssertionResult HoldsNoCardNumber(std::string_view bytes,
                                             const std::vector<std::string>& numbers) {
    std::vector<CardFinding> findings = FindCardNumbers(bytes, numbers);
    if (findings.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(findings);
}

::testing::AssertionResult HoldsNoCardData(std::string_view bytes,
                                           const std::vector<std::string>& codes) {
    std::vector<CardFinding> findings = FindCardNumbers(bytes);
    for (std::vector<CardFinding> more : {FindTrackData(bytes), FindCodes(bytes, codes)})
        findings.insert(findings.end(), more.begin(), more.end());
    if (findings.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(findings);
}

}  // namespace testsupport
