#!/usr/bin/env python3
"""The checks tools/test.sh runs before the tests. Each breach is printed as
"file:line: what" and the run fails.

  seams      nothing outside platform/ calls the operating system: no file
             streams, fopen, std::filesystem, console writes (std::cout,
             std::cerr, printf to a stream), POSIX file or process calls, OS
             headers
  floors     a library file includes only headers of its own folder and of
             the folders its floor stands on, as the floor plan at the top of
             QN_TEKRA/CMakeLists.txt draws them (the table is read from
             there; a room inside a folder, such as records/host/, is a row
             of its own), no internal header of another subsystem, and no
             subsystem links a target the plan does not let it stand on;
             likewise a file of a platform room (platform/<room>/) includes
             only platform headers of its room and of the rooms its row of
             the room table at the top of platform/CMakeLists.txt stands on
             the money rules (QN_TEKRA/payments/) include no window header
             (platform/window/) and never call the process-wide Settings():
             their merchant and their observer are given to them
  money      the operation x state table of QN_TEKRA/payments/MoneyState.cpp
             and the one in the support guide (docs/support.md) say the same, and every file of the
             exports, card windows and money rules that releases a sale to be
             sent again, authorizes one by hand or marks one settled asks the
             table (MoneyStates, or through the MoneyGate), as do the rooms that delete, void, refund or
             send a sale (MONEY_ASKERS)
  exports    the exports' reference (docs/host-reference.md, between its
             "exports" marks) declares every export of QN_TEKRA/frame/
             HostExports.h with the header's signature, and nothing else
  gate       no request to a processor starts outside the money gate
             (QN_TEKRA/payments/MoneyGate.cpp): a link's Authorize( or
             Start( anywhere else in the library is refused, but for the
             starts listed in GATE_PENDING (paths that keep their own order
             until they go through the gate; no new one may be added)
  generated  QN_TEKRA/records/schema/HostSchemaTables.cpp and HostFiles.h equal
             what tools/gen_host_schema.py writes
  format     every source file is clang-format clean (.clang-format);
             TEKRA_SKIP_FORMAT_CHECK=1 skips only this check

Run:  python3 tools/checks.py [check...]   (all of them by default)
"""
import fnmatch
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The code the seam rule covers: everything that ships, but the seam itself.
SHIPPED = ["QN_TEKRA", "Quillon", "TollisV1DateFixUtility"]
# Every source folder clang-format covers.
FORMATTED = ["QN_TEKRA", "Quillon", "TollisV1DateFixUtility", "platform", "tools", "tests", "bench"]
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
PLAN = os.path.join("QN_TEKRA", "CMakeLists.txt")
ROOMS = os.path.join("platform", "CMakeLists.txt")

# (pattern over code without comments and strings, what it is)
SEAM_CALLS = [
    (r"\b(?:std::)?(?:fopen|freopen|fdopen|popen|tmpfile)\s*\(", "C stream file call"),
    (r"\bstd::FILE\b|(?<![\w:])FILE\s*\*", "C stream"),
    (r"\bstd::(?:basic_)?(?:i|o)?fstream\b|\bstd::(?:basic_)?filebuf\b", "file stream"),
    (r"\bstd::filesystem\b", "std::filesystem"),
    (r"\bstd::(?:cout|cerr|clog|wcout|wcerr)\b", "console write"),
    (r"\b(?:std::)?(?:fprintf|fputs|fputc|fwrite|vfprintf)\s*\(\s*(?:stderr|stdout)\b",
     "console write"),
    (r"(?<![\w.>:])(?:std::)?(?:printf|puts|perror)\s*\(", "console write"),
    (r"(?<![\w.>])::(?:open|openat|close|read|write|pread|pwrite|lseek|fsync|fdatasync|"
     r"ftruncate|unlink|rename|link|symlink|mkdir|rmdir|stat|fstat|lstat|opendir|readdir|"
     r"chdir|getcwd|fcntl|flock|lockf|dup|dup2|pipe|pipe2|mmap|munmap|fork|vfork|"
     r"execv|execve|execvp|execl|execlp|kill|waitpid|wait|system|dlopen|dlsym|poll|select|"
     r"getpid|sleep|usleep|nanosleep)\s*\(", "POSIX call"),
    (r"(?<![\w.>:])(?:fork|vfork|execv|execve|execvp|execl|execlp|waitpid|unlink|"
     r"ftruncate|fsync|dlopen|usleep|nanosleep)\s*\(", "POSIX call"),
]
SEAM_HEADERS = re.compile(
    r"#\s*include\s*<(fstream|filesystem|iostream|unistd\.h|fcntl\.h|sys/[\w/]+\.h|dirent\.h|"
    r"dlfcn\.h|signal\.h|pthread\.h|termios\.h|poll\.h|spawn\.h|pwd\.h|netdb\.h|"
    r"arpa/[\w/]+\.h|netinet/[\w/]+\.h|syslog\.h|linux/[\w/]+\.h|stdio\.h)>")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Rooms of the library that open no window and read no process-wide settings.
WINDOWLESS = ["payments"]
PROCESS_SETTINGS = re.compile(r"(?<![\w.>:])(?:tekra::)?Settings\s*\(\s*\)")

breaches = []


def breach(path, line, what):
    breaches.append("%s:%d: %s" % (os.path.relpath(path, ROOT), line, what))


def sources(folders):
    for folder in folders:
        for top, dirs, files in os.walk(os.path.join(ROOT, folder)):
            dirs[:] = sorted(d for d in dirs if d != "build")
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(top, name)


def code_only(text):
    """The text with comments, string and character literals blanked out;
    newlines stay, so line numbers hold."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum() and text[i - 1] not in "uUL8":
                out.append(c)  # a digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check_seams():
    calls = [(re.compile(p), what) for p, what in SEAM_CALLS]
    for path in sources(SHIPPED):
        text = open(path, encoding="utf-8", errors="replace").read()
        for number, line in enumerate(text.split("\n"), 1):
            m = SEAM_HEADERS.search(line)
            if m and line.lstrip().startswith("#"):
                breach(path, number, "OS header <%s> outside platform/" % m.group(1))
        for number, line in enumerate(code_only(text).split("\n"), 1):
            if line.lstrip().startswith("#"):
                continue
            for pattern, what in calls:
                m = pattern.search(line)
                if m:
                    breach(path, number, "%s outside platform/: %s" % (what, m.group(0).strip()))
                    break


def read_plan():
    """{folder: set of folders it stands on}, {target: folder}, from the
    table at the top of QN_TEKRA/CMakeLists.txt."""
    path = os.path.join(ROOT, PLAN)
    stands, targets, last = {}, {}, None
    for line in open(path):
        if not line.startswith("#"):
            if stands:
                break
            continue
        cells = [c.strip() for c in line[1:].strip().strip("|").split("|")]
        if len(cells) != 5 or cells[0] == "floor" or re.fullmatch(r"-{2,}", cells[0]):
            continue  # not a row, the heading or the rule under it
        floor, target, folder, _, on = cells
        if not folder:  # the continuation of the row above
            if last and on:
                stands[last] |= words(on)
            continue
        folder = folder.rstrip("/")
        if folder.startswith("../"):
            folder = folder.split("/")[-1]
        if folder.endswith(".cpp"):
            folder = "."  # the library's own file
        target = target.split()[0]
        stands[folder] = words(on)
        targets[target] = folder
        last = folder
    if not stands:
        breach(path, 1, "no floor plan table found")
    return stands, targets


def words(cell):
    if cell in ("every floor",):
        return {"*"}
    if cell.startswith("nothing"):
        return set()
    return {w.strip() for w in cell.split(",") if w.strip()}


def closure(stands, folder):
    seen, todo = set(), list(stands.get(folder, ()))
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(stands.get(f, ()))
    return seen


def plan_folder(targets, target):
    """The folder of `target` in the plan; a row's target may end in "*"
    (tekra_platform_*: every room of the platform)."""
    return next((folder for pattern, folder in targets.items()
                 if fnmatch.fnmatchcase(target, pattern)), None)


def internal_macro(header_path):
    """The macro an internal header demands (#ifndef M / #error), or None."""
    try:
        head = open(header_path, encoding="utf-8", errors="replace").read(2000)
    except OSError:
        return None
    m = re.search(r"#\s*ifndef\s+(\w+)\s*\n\s*#\s*error", head)
    return m.group(1) if m else None


def check_windowless(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    for number, line in enumerate(text.split("\n"), 1):
        m = INCLUDE.match(line)
        if m and m.group(1).startswith("platform/window/"):
            breach(path, number, "the money rules open no window: %s" % m.group(1))
    for number, line in enumerate(code_only(text).split("\n"), 1):
        if PROCESS_SETTINGS.search(line):
            breach(path, number, "the money rules read their merchant's settings from the "
                   "context they are given, not from Settings()")


def check_floors():
    stands, targets = read_plan()
    plan_path = os.path.join(ROOT, PLAN)
    library = os.path.join(ROOT, "QN_TEKRA")
    for path in sources(["QN_TEKRA"]):
        rel = os.path.relpath(path, library)
        folder = os.path.dirname(rel).replace(os.sep, "/") or "."
        allowed = closure(stands, folder)
        if folder not in stands:
            breach(path, 1, "folder QN_TEKRA/%s is not in the floor plan of %s" % (folder, PLAN))
            continue
        for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            parts = m.group(1).split("/")
            if parts[0] == "platform" or parts[0] != "QN_TEKRA" or len(parts) < 3:
                continue
            to = "/".join(parts[1:-1])
            if to != folder and "*" not in allowed and to not in allowed:
                breach(path, number, "QN_TEKRA/%s stands on %s; it may not include %s" %
                       (folder, ", ".join(sorted(stands[folder])) or "nothing", m.group(1)))
            elif to != folder and internal_macro(os.path.join(ROOT, m.group(1))):
                breach(path, number, "%s is internal to QN_TEKRA/%s" % (m.group(1), to))
        if folder in WINDOWLESS:
            check_windowless(path)
    # The targets the subsystems link stay inside the plan.
    text = open(plan_path).read()
    for m in re.finditer(r"^tekra_subsystem\((\w+)\s+\S+(.*?)\)", text, re.S | re.M):
        target, rest = m.group(1), m.group(2)
        number = text.count("\n", 0, m.start()) + 1
        folder = plan_folder(targets, target)
        if folder is None:
            breach(plan_path, number, "%s is not in the floor plan" % target)
            continue
        deps = re.search(r"DEPS\s+([\w\s]+)", rest)
        allowed = closure(stands, folder)
        deps = deps.group(1).split() if deps else []
        for dep in deps[:next((i for i, w in enumerate(deps) if w.isupper()), len(deps))]:
            if plan_folder(targets, dep) not in allowed:
                breach(plan_path, number, "%s links %s, which its floor does not stand on" %
                       (target, dep))
    check_rooms()


def read_rooms():
    """The room table at the top of platform/CMakeLists.txt, as rows
    {target: (room, folder, stands on, system libraries)}; a continuation
    line adds its words to the row above."""
    path = os.path.join(ROOT, ROOMS)
    rows, last = {}, None
    for line in open(path):
        if not line.startswith("#"):
            if rows:
                break
            continue
        cells = [c.strip() for c in line[1:].strip().strip("|").split("|")]
        if len(cells) != 6 or cells[0] == "room" or re.fullmatch(r"-{2,}", cells[0]):
            continue
        room, target, folder, _, on, libraries = cells
        if not target and last:
            rows[last][2].update(words(on))
            rows[last][3].update(words(libraries))
            continue
        rows[target] = (room, folder.rstrip("/"), words(on), words(libraries))
        last = target
    if not rows:
        breach(path, 1, "no room table found")
    return rows


def check_rooms():
    """A file of platform/<room>/ includes only platform headers of its own
    room and of the rooms its row stands on, downwards."""
    stands = {}
    for room, folder, on, _ in read_rooms().values():
        if folder == room:
            stands[room] = on
    platform = os.path.join(ROOT, "platform")
    for path in sources(["platform"]):
        room = os.path.dirname(os.path.relpath(path, platform)).replace(os.sep, "/")
        if room not in stands:
            breach(path, 1, "platform/%s is not a room of %s" % (room or ".", ROOMS))
            continue
        allowed = closure(stands, room) | {room}
        for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
            m = INCLUDE.match(line)
            if not m or not m.group(1).startswith("platform/"):
                continue
            to = m.group(1).split("/")[1] if m.group(1).count("/") == 2 else ""
            if to not in allowed:
                breach(path, number, "platform/%s stands on %s; it may not include %s" %
                       (room, ", ".join(sorted(stands[room])) or "nothing", m.group(1)))


MONEY_TABLE = os.path.join("QN_TEKRA", "payments", "MoneyState.cpp")
MONEY_GUIDE = os.path.join("docs", "support.md")
MONEY_ROW = re.compile(r'\{"([A-Za-z]+)",\s*MoneyOperation::\w+,\s*"([^"]+)"\}')
MONEY_STATES = re.compile(r"kStateNames\[kMoneyStateCount\]\s*=\s*\{(.*?)\};", re.S)
# The files that end, void, refund or send a sale: each asks the table.
MONEY_ASKERS = [
    os.path.join("QN_TEKRA", "frame", "DeleteExports.cpp"),
    os.path.join("QN_TEKRA", "frame", "CardExports.cpp"),
    os.path.join("QN_TEKRA", "payments", "SilentTransactions.cpp"),
    os.path.join("QN_TEKRA", "payments", "BatchAuthorization.cpp"),
    os.path.join("QN_TEKRA", "payments", "SettlementRun.cpp"),
    os.path.join("QN_TEKRA", "cards", "PendingAuthDlg.cpp"),
    os.path.join("QN_TEKRA", "cards", "PendingTransDlg.cpp"),
]
MONEY_MOVES = re.compile(r"\bReleaseSentWithoutAnswer\s*\(|\bManualSettle\.SetValue\s*\(|"
                         r"\bWriteManual\s*\(")
MONEY_ASKS = re.compile(r"\bMoneyStates\b|\bMoneyTable\s*\(|\bMoneyGate\b")


def money_table_lines():
    """The support guide's lines of the table in MoneyState.cpp."""
    text = open(os.path.join(ROOT, MONEY_TABLE)).read()
    states = re.findall(r'"([^"]+)"', MONEY_STATES.search(text).group(1))
    lines = ["| operation | " + " | ".join(states) + " |",
             "|---|" + "---|" * len(states)]
    for cells, name in MONEY_ROW.findall(text):
        lines.append("| %s | %s |" % (name, " | ".join("yes" if c == "Y" else c for c in cells)))
    return lines


def check_money():
    want = money_table_lines()
    readme = os.path.join(ROOT, MONEY_GUIDE)
    have = open(readme).read().split("\n")
    start = next((i for i, line in enumerate(have) if line == want[0]), None)
    if start is None:
        breach(readme, 1, "holds no operation x state table (%s)" % MONEY_TABLE)
    else:
        for offset, line in enumerate(want):
            if start + offset >= len(have) or have[start + offset] != line:
                breach(readme, start + offset + 1,
                       "the operation x state table differs from %s" % MONEY_TABLE)
                break
    for path in sources([os.path.join("QN_TEKRA", room) for room in ("frame", "cards",
                                                                      "payments")]):
        rel = os.path.relpath(path, ROOT)
        code = code_only(open(path, encoding="utf-8", errors="replace").read())
        if rel.endswith(".h") or MONEY_ASKS.search(code):
            continue
        if rel in MONEY_ASKERS:
            breach(path, 1, "ends, voids, refunds or sends a sale without asking the money table")
            continue
        m = MONEY_MOVES.search(code)
        if m and rel != os.path.join("QN_TEKRA", "payments", "BatchAuthorization.cpp"):
            breach(path, code.count("\n", 0, m.start()) + 1,
                   "moves a sale without asking the money table (MoneyStates)")


EXPORTS_HEADER = os.path.join("QN_TEKRA", "frame", "HostExports.h")
EXPORTS_GUIDE = os.path.join("docs", "host-reference.md")
EXPORTS_BEGIN = "<!-- exports: begin -->"
EXPORTS_END = "<!-- exports: end -->"


def normal_declaration(text):
    """One declaration as one line: blanks collapsed, none inside parentheses."""
    text = " ".join(text.replace("TEKRA_EXPORT", " ").split())
    return re.sub(r"\s*([(),])\s*", lambda m: m.group(1) + (" " if m.group(1) == "," else ""),
                  text).strip()


def declarations(code):
    """{name: (declaration, line)} of the function declarations in code."""
    found = {}
    for m in re.finditer(r"[^;{}]*?\b(\w+)\s*\([^;{}]*\)\s*;", code):
        text = m.group(0)
        lead = len(text) - len(text.lstrip())
        found.setdefault(m.group(1), []).append(
            (normal_declaration(text), code.count("\n", 0, m.start() + lead) + 1))
    return found


def check_exports():
    header = open(os.path.join(ROOT, EXPORTS_HEADER)).read()
    exported = {}
    for m in re.finditer(r"\bTEKRA_EXPORT\b[^;]*;", code_only(header)):
        name = re.search(r"(\w+)\s*\(", m.group(0)).group(1)
        exported[name] = normal_declaration(m.group(0))
    guide_path = os.path.join(ROOT, EXPORTS_GUIDE)
    guide = open(guide_path).read()
    begin, end = guide.find(EXPORTS_BEGIN), guide.find(EXPORTS_END)
    if begin < 0 or end < begin:
        breach(guide_path, 1, "holds no exports' reference between %s and %s"
               % (EXPORTS_BEGIN, EXPORTS_END))
        return
    first = guide.count("\n", 0, begin)
    # The code blocks of the reference, each line kept in its place (the
    # prose between them blanked) so that a breach names its line.
    section = guide[:end].split("\n")
    code = []
    inside = False
    for number, line in enumerate(section):
        fence = line.strip().startswith("```")
        code.append(line if inside and not fence and number > first else "")
        if fence and number > first:
            inside = not inside
    listed = declarations(code_only("\n".join(code)))
    for name, found in sorted(listed.items()):
        for text, line in found[1:]:
            breach(guide_path, line, "%s is listed twice" % name)
        text, line = found[0]
        if name not in exported:
            breach(guide_path, line, "%s is no export of %s" % (name, EXPORTS_HEADER))
        elif text != exported[name]:
            breach(guide_path, line, "%s differs from %s: %s" % (name, EXPORTS_HEADER,
                                                                 exported[name]))
    for name in sorted(set(exported) - set(listed)):
        breach(guide_path, first + 1, "the exports' reference lacks %s (%s)"
               % (name, EXPORTS_HEADER))


# A call that starts a processor request: the authorization link's
# Authorize, the batch and settlement links' Start.
GATE_SENDS = re.compile(r"(?:\.|->)\s*(?:Authorize|Start)\s*\(")
GATE = os.path.join("QN_TEKRA", "payments", "MoneyGate.cpp")
# Starts that do not go through the gate yet, each with the path it serves
# as (file, call); none now: every path goes through it.
GATE_PENDING = set()


def check_gate():
    # The links themselves and the floors under them (which cannot reach a
    # link: the floor plan keeps them below it) start no request.
    below = {"links", "isam", "data", "records", "controls", "settings"}
    rooms = [os.path.join("QN_TEKRA", room) for room in sorted(os.listdir(
        os.path.join(ROOT, "QN_TEKRA"))) if room not in below and
        os.path.isdir(os.path.join(ROOT, "QN_TEKRA", room))]
    for path in sources(rooms):
        rel = os.path.relpath(path, ROOT)
        if rel == GATE:
            continue
        code = code_only(open(path, encoding="utf-8", errors="replace").read())
        for m in GATE_SENDS.finditer(code):
            start = code.rfind("\n", 0, m.start()) + 1
            call = re.sub(r"\s+", "", code[start:m.end()])
            if any(rel == f and call.endswith(c) for f, c in GATE_PENDING):
                continue
            breach(path, code.count("\n", 0, m.start()) + 1,
                   "starts a processor request outside the money gate (MoneyGate)")


def check_generated():
    import tempfile
    with tempfile.TemporaryDirectory(prefix="tekra-checks-") as out:
        run = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_host_schema.py"),
                              "--output-folder", out], capture_output=True, text=True)
        if run.returncode != 0:
            breach(os.path.join(ROOT, "tools", "gen_host_schema.py"), 1,
                   "the generator failed: " + run.stderr.strip().splitlines()[-1:][0]
                   if run.stderr.strip() else "the generator failed")
            return
        for name in ("HostSchemaTables.cpp", "HostFiles.h"):
            committed = os.path.join(ROOT, "QN_TEKRA", "records", "schema", name)
            want = open(os.path.join(out, name)).read().split("\n")
            have = open(committed).read().split("\n") if os.path.exists(committed) else []
            for number in range(1, max(len(want), len(have)) + 1):
                a = want[number - 1] if number <= len(want) else None
                b = have[number - 1] if number <= len(have) else None
                if a != b:
                    breach(committed, number, "differs from what tools/gen_host_schema.py "
                           "writes (run it and commit the output)")
                    break


def check_format():
    if os.environ.get("TEKRA_SKIP_FORMAT_CHECK") == "1":
        print("checks: format skipped (TEKRA_SKIP_FORMAT_CHECK=1)")
        return "skipped"
    from concurrent.futures import ThreadPoolExecutor
    files = list(sources(FORMATTED))
    chunks = [files[start:start + 40] for start in range(0, len(files), 40)]

    def run(chunk):
        return subprocess.run(["clang-format", "--dry-run", "--Werror"] + chunk,
                              capture_output=True, text=True, cwd=ROOT)

    with ThreadPoolExecutor(max_workers=4) as pool:
        for done in pool.map(run, chunks):
            seen = set()
            for line in done.stderr.splitlines():
                m = re.match(r"(.+?):(\d+):\d+: (?:error|warning): code should be clang-formatted",
                             line)
                if m and m.group(1) not in seen:  # the first line of each file is enough
                    seen.add(m.group(1))
                    breach(m.group(1), int(m.group(2)), "not clang-format clean (clang-format -i it)")
            if done.returncode != 0 and not seen:
                breach(os.path.join(ROOT, ".clang-format"), 1,
                       "clang-format failed: " + done.stderr.strip()[:200])


CHECKS = {"seams": check_seams, "floors": check_floors, "money": check_money,
          "exports": check_exports, "gate": check_gate,
          "generated": check_generated,
          "format": check_format}


def main():
    chosen = sys.argv[1:] or list(CHECKS)
    for name in chosen:
        if name not in CHECKS:
            print("checks: no check named %s (%s)" % (name, ", ".join(CHECKS)), file=sys.stderr)
            return 2
        before = len(breaches)
        if CHECKS[name]() == "skipped":
            continue
        print("checks: %s %s" % (name, "ok" if len(breaches) == before else
                                  "%d breach(es)" % (len(breaches) - before)))
    for line in breaches:
        print(line, file=sys.stderr)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
