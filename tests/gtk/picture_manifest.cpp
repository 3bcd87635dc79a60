// The pictures' manifest: which code draws each picture of docs/windows, and
// whether that code has changed since the picture was taken.
#include "tests/gtk/picture_manifest.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace gtktest {
namespace {

namespace fs = std::filesystem;

// Folders that IndexOf searches recursively for class declarations and member definitions; a
// folder missing under the root is skipped.
const char* const kSourceFolders[] = {"QN_TEKRA", "TollisV1DateFixUtility", "Quillon", "platform"};
// Only the .cpp and .h files directly inside these folders go on the "*" line, because
// SharedDrawingSources lists them with directory_iterator and does not descend into subfolders.
const char* const kSharedFolders[] = {"platform/gtk", "platform/drawing", "QN_TEKRA/controls"};
// Base names under platform/window/; SharedDrawingSources adds each as .cpp and as .h, but only
// when that file exists.
const char* const kSharedWindowModel[] = {"controls", "dialog", "layout", "window"};
// Appended to every fault text, so each message ends by saying how to bring the pictures back in
// step.
constexpr char kRetake[] = "; retake the pictures with tools/window_shots.sh";

bool IsSource(const fs::path& p) {
    return p.extension() == ".cpp" || p.extension() == ".h";
}

// A file that cannot be opened reads as empty text. Binary mode keeps the bytes exactly as stored,
// so a hash does not depend on line-ending translation.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// generic_string uses forward slashes, so the paths written to the manifest match the ones
// recomputed from the tree.
std::string Relative(const std::string& root, const fs::path& p) {
    return fs::path(p).lexically_relative(root).generic_string();
}

bool IdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The identifier that ends just before `end` in `line`.
std::string IdentifierBefore(const std::string& line, std::size_t end) {
    // Steps back over identifier characters only. For "void Foo::Bar(" with `end` at the "::", the
    // result is "Foo"; a non-identifier character just before `end` gives an empty string.
    std::size_t start = end;
    while (start > 0 && IdentifierChar(line[start - 1])) --start;
    return line.substr(start, end - start);
}

// Who declares and defines which class, and what each derives from.
struct SourceIndex {
    // Class name -> the files that declare it or define one of its members.
    std::map<std::string, std::set<std::string>> filesOf;
    // Class name -> the first public base on its class line, without any namespace qualifier.
    std::map<std::string, std::string> baseOf;
};

// A line scan rather than a parser. Lines starting with whitespace, '/' or '#' are skipped, so an
// indented class or member definition is never indexed.
void IndexLine(const std::string& file, const std::string& line, SourceIndex& index) {
    if (line.empty() || std::isspace(static_cast<unsigned char>(line[0])) || line[0] == '/' ||
        line[0] == '#')
        return;
    // "class X : public Y {" (no forward declaration).
    if (line.rfind("class ", 0) == 0 && line.back() != ';') {
        // 6 is the length of "class ".
        std::size_t at = 6;
        std::size_t end = at;
        while (end < line.size() && IdentifierChar(line[end])) ++end;
        const std::string name = line.substr(at, end - at);
        if (!name.empty()) {
            index.filesOf[name].insert(file);
            // Only the first "public " after the name is used, so a class with several public
            // bases records only the first one.
            const std::size_t pub = line.find("public ", end);
            if (pub != std::string::npos) {
                std::size_t b = pub + 7;
                std::size_t e = b;
                while (e < line.size() && (IdentifierChar(line[e]) || line[e] == ':')) ++e;
                std::string base = line.substr(b, e - b);
                const std::size_t colon = base.rfind(':');
                if (colon != std::string::npos) base = base.substr(colon + 1);
                index.baseOf[name] = base;
            }
        }
        // A class line never counts as a member definition, even when it contains "::".
        return;
    }
    // A member defined at namespace scope: "... X::name(" or "X::~X(".
    for (std::size_t at = line.find("::"); at != std::string::npos; at = line.find("::", at + 2)) {
        // The optional '~' makes destructors count. A name must be followed at once by '(', so
        // "int Foo::Paint(Dc& dc) {" indexes Foo, while "Foo::kSize;" does not.
        std::size_t after = at + 2;
        if (after < line.size() && line[after] == '~') ++after;
        std::size_t end = after;
        while (end < line.size() && IdentifierChar(line[end])) ++end;
        if (end == after || end >= line.size() || line[end] != '(') continue;
        const std::string owner = IdentifierBefore(line, at);
        if (!owner.empty()) index.filesOf[owner].insert(file);
    }
}

// Builds a fresh index on every call. StalePictures and DrawingSources therefore rescan the tree
// each time; only RecordPicture caches the result.
SourceIndex IndexOf(const std::string& root) {
    SourceIndex index;
    for (const char* folder : kSourceFolders) {
        const fs::path top = fs::path(root) / folder;
        if (!fs::exists(top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
            const std::string file = Relative(root, entry.path());
            std::istringstream lines(ReadText(entry.path().string()));
            for (std::string line; std::getline(lines, line);) IndexLine(file, line, index);
        }
    }
    return index;
}

// "path=hash" of each file.
std::string Stamps(const std::string& root, const std::vector<std::string>& files) {
    // Each stamp begins with a space so it can follow the class name or "*" directly. A file that
    // cannot be read gets an empty hash ("path="), which CompareStamps later reports as a removal.
    std::string out;
    for (const std::string& f : files) out += " " + f + "=" + ContentHash(root + "/" + f);
    return out;
}

// One parsed manifest line.
struct Entry {
    std::string className;
    std::string focus;                          // the focused control's id, when known
    std::map<std::string, std::string> stamps;  // path -> hash
};

// The manifest of `folder`: "*" the shared line, else a picture's name.
std::map<std::string, Entry> ReadManifest(const std::string& folder, bool* found) {
    std::map<std::string, Entry> entries;
    const std::string text = ReadText(folder + "/" + kPictureManifest);
    *found = fs::exists(folder + "/" + kPictureManifest);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        words >> name;
        Entry entry;
        // The "*" line has no class column, so its next word is already a stamp.
        if (name != "*") words >> entry.className;
        for (std::string stamp; words >> stamp;) {
            if (stamp.rfind("@focus:", 0) == 0) {
                entry.focus = stamp.substr(7);
                continue;
            }
            // Splits at the last '='. The hash is hex and never contains '=', so any '=' in the
            // path stays with the path.
            const std::size_t eq = stamp.rfind('=');
            if (eq != std::string::npos) entry.stamps[stamp.substr(0, eq)] = stamp.substr(eq + 1);
        }
        entries[name] = entry;
    }
    return entries;
}

// Reports three kinds of fault: a file that draws the picture now but has no stamp, a stamped file
// that is gone or unreadable (empty hash), and a stamped file whose content changed. A stamped
// file that no longer draws the class but is unchanged is not reported.
void CompareStamps(const std::string& root, const std::string& who, const Entry& entry,
                   const std::vector<std::string>& now, std::vector<std::string>& faults) {
    for (const std::string& f : now)
        if (!entry.stamps.count(f))
            faults.push_back(who + " is older than " + f + ", which draws it now" + kRetake);
    for (const auto& [f, hash] : entry.stamps) {
        const std::string current = ContentHash(root + "/" + f);
        if (current.empty())
            faults.push_back(who + " is older than the removal of " + f + kRetake);
        else if (current != hash)
            faults.push_back(who + " is older than " + f + kRetake);
    }
}

// Follows baseOf from `className` and gathers each class's files. It stops at Dialog or Wnd (whose
// code is on the shared line), at a class with no known base, or at a name already seen, so a
// cycle of bases cannot loop forever. Example: A : public B and B : public Dialog give the files
// of A and B, sorted.
std::vector<std::string> SourcesOf(const SourceIndex& index, const std::string& className) {
    std::set<std::string> files;
    std::set<std::string> seen;
    // The class and its bases below the window model (whose code is shared).
    for (std::string name = className;
         !name.empty() && name != "Dialog" && name != "Wnd" && seen.insert(name).second;) {
        if (const auto f = index.filesOf.find(name); f != index.filesOf.end())
            files.insert(f->second.begin(), f->second.end());
        const auto b = index.baseOf.find(name);
        name = b == index.baseOf.end() ? std::string() : b->second;
    }
    return {files.begin(), files.end()};
}

}  // namespace

std::vector<std::string> DrawingSources(const std::string& root, const std::string& className) {
    return SourcesOf(IndexOf(root), className);
}

std::vector<std::string> SharedDrawingSources(const std::string& root) {
    std::set<std::string> files;
    for (const char* folder : kSharedFolders) {
        const fs::path top = fs::path(root) / folder;
        if (!fs::exists(top)) continue;
        // Not recursive, unlike IndexOf.
        for (const auto& entry : fs::directory_iterator(top))
            if (entry.is_regular_file() && IsSource(entry.path()))
                files.insert(Relative(root, entry.path()));
    }
    for (const char* name : kSharedWindowModel)
        for (const char* suffix : {".cpp", ".h"}) {
            const std::string file = std::string("platform/window/") + name + suffix;
            if (fs::exists(fs::path(root) / file)) files.insert(file);
        }
    return {files.begin(), files.end()};
}

// An empty result means the path is missing or is not a regular file; CompareStamps treats that as
// the file's removal.
std::string ContentHash(const std::string& path) {
    if (!fs::is_regular_file(path)) return std::string();
    // FNV-1a, 64 bits: enough to tell one content from another.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : ReadText(path)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // 16 hex digits plus the terminator. %016llx zero-pads, so every hash has the same length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void RecordPicture(const std::string& root, const std::string& folder, const std::string& picture,
                   const std::string& className, int focus) {
    // Keyed by picture name, so a retaken picture replaces its old line and the file is written
    // back sorted by name.
    std::map<std::string, std::string> lines;
    std::istringstream old(ReadText(folder + "/" + kPictureManifest));
    for (std::string line; std::getline(old, line);) {
        // Comments and the old "*" line are dropped, because both the header and the shared line
        // are written fresh below.
        if (line.empty() || line[0] == '#' || line.rfind("* ", 0) == 0) continue;
        lines[line.substr(0, line.find(' '))] = line;
    }
    // The tree does not change during the pictures' run: indexed once.
    static std::map<std::string, SourceIndex> indexes;
    auto it = indexes.find(root);
    if (it == indexes.end()) it = indexes.emplace(root, IndexOf(root)).first;
    // A negative focus means unknown and leaves out the @focus word.
    lines[picture] = picture + " " + className +
                     (focus >= 0 ? " @focus:" + std::to_string(focus) : std::string()) +
                     Stamps(root, SourcesOf(it->second, className));
    // Truncates and rewrites the whole file: header, then the shared line, then every kept picture
    // line.
    std::ofstream out(folder + "/" + kPictureManifest, std::ios::trunc);
    out << "# Each picture of this folder, the dialog class it shows and the content hash of\n"
           "# every file that draws it, as they were when tools/window_shots.sh took it; \"*\":\n"
           "# the drawing code every window shares. Written by the pictures' run only.\n";
    out << "*" << Stamps(root, SharedDrawingSources(root)) << "\n";
    for (const auto& [name, line] : lines) out << line << "\n";
}

// Only .png files directly inside `folder` count as pictures.
std::vector<std::string> StalePictures(const std::string& root, const std::string& folder) {
    std::vector<std::string> faults;
    std::set<std::string> pictures;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            pictures.insert(entry.path().filename().string());
    bool found = false;
    const SourceIndex index = IndexOf(root);
    const std::map<std::string, Entry> manifest = ReadManifest(folder, &found);
    // Without a manifest, the only fault is that pictures exist, and nothing further is checked.
    if (!found) {
        if (!pictures.empty()) faults.push_back(folder + " has no " + kPictureManifest + kRetake);
        return faults;
    }
    for (const std::string& p : pictures)
        if (!manifest.count(p))
            faults.push_back(p + " was not taken by the pictures' run" + std::string(kRetake));
    const auto shared = manifest.find("*");
    if (shared == manifest.end())
        faults.push_back(std::string(kPictureManifest) + " names no shared drawing code" + kRetake);
    else
        CompareStamps(root, "every picture", shared->second, SharedDrawingSources(root), faults);
    for (const auto& [name, entry] : manifest) {
        if (name == "*") continue;
        if (!pictures.count(name)) {
            faults.push_back(name + " is listed but missing" + std::string(kRetake));
            continue;
        }
        // A class that no source draws still goes through CompareStamps, so its old stamps are
        // also reported as changed or removed.
        const std::vector<std::string> now = SourcesOf(index, entry.className);
        if (now.empty())
            faults.push_back(name + " shows " + entry.className + ", which no source draws" +
                             kRetake);
        CompareStamps(root, name, entry, now, faults);
    }
    return faults;
}

// Only pictures present in both manifests, each with a recorded focus, are compared. The "*" line
// has no focus and is skipped, and names found only in `other` are never examined.
std::vector<std::string> FocusDiffers(const std::string& folder, const std::string& other) {
    bool found = false;
    const std::map<std::string, Entry> one = ReadManifest(folder, &found);
    const std::map<std::string, Entry> two = ReadManifest(other, &found);
    std::vector<std::string> faults;
    for (const auto& [name, entry] : one) {
        const auto there = two.find(name);
        if (there == two.end() || entry.focus.empty() || there->second.focus.empty()) continue;
        if (entry.focus != there->second.focus)
            faults.push_back(name + " has the focus on control " + entry.focus + " in " + folder +
                             " and on " + there->second.focus + " in " + other);
    }
    return faults;
}

}  // namespace gtktest
