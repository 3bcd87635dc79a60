#!/usr/bin/env python3
"""Writes QN_TEKRA/records/schema/HostSchemaTables.cpp, the static schema of the
host and payment data files, from the data in tools/host_schema/:

  registrations.tsv  one row per file, in load order
  given.txt          field tables and indexes carried over as they stand
  designed.txt       the known members and indexes of the other files; the
                     layout (offsets, ids, the remaining members) is laid
                     out here
  catalogue.txt      the table catalogue's links, child relations and list
                     columns, by name (resolved here: an unknown field or
                     index stops the generator)

Run:  python3 tools/gen_host_schema.py   (then commit the output)
      python3 tools/gen_host_schema.py --output-folder DIR   (writes into DIR;
      tools/checks.py compares that with the committed files)
      python3 tools/gen_host_schema.py -v   (also lists, per file, the fields and
      ids chosen here, the indexes invented here and the bytes no field covers)
Each generated field row is tagged with where its name, offset, width and id
come from: G given by the host's layout, D derived (record order and given widths, or the
width of the field's kind), C chosen here (a width written "2?" in designed.txt).
The output goes through clang-format, so that it is as the tree's format has it.
"""
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tools", "host_schema")
RECORDS = os.path.join(ROOT, "QN_TEKRA", "records", "schema")
if "--output-folder" in sys.argv:
    RECORDS = sys.argv[sys.argv.index("--output-folder") + 1]
OUT = os.path.join(RECORDS, "HostSchemaTables.cpp")


def write_formatted(path, text):
    """Writes `text` to `path` as clang-format (the tree's .clang-format) lays it out."""
    name = os.path.join(ROOT, "QN_TEKRA", "records", "schema", os.path.basename(path))
    run = subprocess.run(["clang-format", "--assume-filename=" + name], input=text,
                         capture_output=True, text=True, cwd=ROOT, check=True)
    open(path, "w").write(run.stdout)

TYPES = {"UlongVar": 1, "LongVar": 2, "UintVar": 3, "IntVar": 4, "DollarVar": 5, "CharVar": 6,
         "StringVar": 7, "DateVar": 8, "PhoneVar": 9, "ZipVar": 10, "BoolVar": 12, "TimeVar": 13,
         "DrIdVar": 14, "AdaCodeVar": 16, "SSVar": 19, "DWLVar": 22, "UserCodeVar": 23,
         "ICMVar": 25, "PatIdVar": 26, "DentPlanIdVar": 27, "MedPlanIdVar": 28, "EmplIdVar": 29,
         "RefDrIdVar": 33, "DBLVar": 15, "OfficeVar": 20, "RegionVar": 21, "EmplSchoolIdVar": 31,
         "InsCoIdVar": 32, "PlanTypeVar": 34, "PlanEstTypeVar": 35}
# Default stored width of each type code (a DWLVar is always 8).
WIDTH = {15: 8, 1: 4, 2: 4, 3: 2, 4: 2, 5: 4, 6: 1, 7: 31, 8: 2, 9: 18, 10: 10, 12: 1, 13: 2, 14: 2,
         16: 4, 19: 12, 20: 2, 21: 2, 22: 8, 23: 11, 25: 2, 26: 4, 27: 2, 28: 2, 29: 2, 31: 2,
         32: 2, 33: 4, 34: 2, 35: 2}
# Key segment type of a field: text, one character, 16-bit, 32-bit, phone.
def segment_type(type_code, width):
    if type_code == 21:
        return 8
    if type_code == 20:
        return 9
    if type_code in (7, 19, 23, 10):
        return 4
    if type_code == 9:
        return 7
    if width == 1:
        return 5
    if width == 2:
        return 1 if type_code == 4 else 0
    return 2 if type_code == 2 else 3

# Field-id blocks of the files laid out here: ACCOUNT and PATIENT keep
# theirs (ids in member order from the block's first, so derived); the
# others take blocks from 44000 on.
ID_BASES = {"ACCOUNT": 33150, "PATIENT": 36400}
FIRST_FREE_ID = 44000


def c_text(text):
    if text is None:
        return "nullptr"
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_registrations():
    files = []
    for line in open(os.path.join(DATA, "registrations.tsv")):
        if line.startswith("#") or not line.strip():
            continue
        c = line.rstrip("\n").split("\t")
        unq = lambda s: None if s in ("-", "(none)") else s.strip('"')
        idb = [0, 0, 0, 0] if c[13] == "-" else [int(x) for x in c[13].split("/")]
        files.append(dict(n=int(c[0]), record=unq(c[1]), data=unq(c[2]), index=unq(c[3]),
                          length=int(c[4]), fields=int(c[5]), indexes=int(c[6]),
                          numbers=c[7], type=int(c[8]), display=c[9], short=c[10],
                          value=c[11], flag=c[12], idblock=idb))
    return files


def parse_blocks(name):
    blocks, cur = {}, None
    for raw in open(os.path.join(DATA, name)):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("FILE "):
            cur = shlex.split(line)[1]
            blocks[cur] = {"F": [], "I": [], "opts": {}}
            continue
        kind, rest = line.split(" ", 1)
        if kind == "OPT":
            k, v = rest.split("=", 1)
            blocks[cur]["opts"][k.strip()] = v.strip()
        else:
            blocks[cur][kind].append(rest)
    return blocks


def given_table(block):
    fields = []
    for rest in block["F"]:
        p = shlex.split(rest)
        fid, name, tc, off, width, disp, short = p
        fields.append(dict(id=int(fid), name=None if name == "-" else name, type=int(tc),
                           offset=int(off), width=int(width), display=disp, short=short,
                           tags="GGGG"))
    indexes = [parse_index(rest, fields, given=True) for rest in block["I"]]
    return fields, indexes


def field_named(fields, name):
    for f in fields:
        if f["name"] == name:
            return f
    sys.exit("no field %s" % name)


def parse_index(rest, fields, given):
    head, segs = rest.split(":", 1)
    p = shlex.split(head)
    name, dup = p[0], int(p[1])
    segments = []
    for s in segs.split():
        parts = s.split("/")
        f = field_named(fields, parts[0])
        if given:
            st, ln, rule = int(parts[1]), int(parts[2]), int(parts[3])
        else:
            rule = int(parts[1]) if len(parts) > 1 else 0
            st, ln = segment_type(f["type"], f["width"]), f["width"]
        segments.append((st, rule, ln, f["offset"]))
    key = sum(s[2] for s in segments) + (4 if dup else 0)
    if given and int(p[2]) != key:
        sys.exit("index %s: key length %s, segments give %d" % (name, p[2], key))
    region = 3 if re.search(r"-\s?GROUP", name) else 0
    if given:
        region = int(p[3])
    return dict(name=name, dup=dup, key=key, region=region, segments=segments)


def design_table(reg, block, next_id):
    """Lays out a file: the known members in order, then unnamed-free
    filler members up to the field count, then the indexes."""
    start = 0 if reg["record"] in ("MEDICAL_CONDITIONS", "SCHEDULE", "SCHEDULE_HIST") else 5
    opts = block["opts"] if block else {}
    specs = []
    if start == 0 and opts.get("lead") != "none":
        # An unnamed entry of width 0 at 0; the stored fields follow the
        # record header.
        specs.append(("-", 0, 0, 0))
        specs.append(("@", 0, 0, 5))
    std = opts.get("stamps", "DateCreated LastUpdate LastUpdateTime").split()
    if start == 5 and reg["fields"] >= 3 and opts.get("stamps") != "none":
        for s in std:
            specs.append((s, 13 if s == "LastUpdateTime" else 8, 2, None))
    given_ids = {}
    explicit = {}  # spec index -> (offset given, width given)
    for rest in (block["F"] if block else []):
        p = rest.split()
        names, tname = expand_names(p[0]), p[1]
        tc = int(tname) if tname.isdigit() else TYPES[tname]
        stated = len(p) > 2 and not p[2].startswith("@") and not p[2].startswith("#")
        width = int(p[2].rstrip("?")) if stated else WIDTH[tc]
        # A width ending in "?" is chosen here (the host's layout gives none).
        width_given = "C" if stated and p[2].endswith("?") else stated
        at = None
        at_given = False
        first_id = None
        for x in p[2:]:
            if x.startswith("@+"):
                # Right after the member before, past bytes no field names.
                o = specs_offsets(specs, start)[-1]
                at = o[1] + o[2] + int(x[2:])
            elif x.startswith("@=") or x.startswith("@>"):
                o = [f for f in specs_offsets(specs, start) if f[0] == x[2:]][0]
                at = o[1] + (o[2] if x[1] == ">" else 0)
            elif x.startswith("@"):
                at = int(x[1:])
                at_given = True
            elif x.startswith("#"):
                first_id = int(x[1:])
        for k, name in enumerate(names):
            specs.append((name, tc, width, at))
            explicit[len(specs) - 1] = (at_given and k == 0, width_given)
            if first_id is not None:
                given_ids[len(specs) - 1] = first_id + k
            at = None
    base = ID_BASES.get(reg["record"], next_id)
    fields, offset = [], start
    for k, (name, tc, width, at) in enumerate(specs):
        if at is not None:
            offset = at
        if name == "@":
            continue
        at_given, width_given = explicit.get(k, (False, True))
        # Name, offset, width and id: G given by the host's layout, D derived (record
        # order and given widths, or the width of the field's kind), C chosen.
        width_tag = width_given if width_given == "C" else ("G" if width_given else "D")
        tags = "G" + ("G" if at_given else "D") + width_tag + (
            "G" if k in given_ids else "D" if reg["record"] in ID_BASES else "C")
        fields.append(dict(id=given_ids.get(k), name=None if name == "-" else name,
                           type=tc, offset=offset, width=width, tags=tags))
        offset += width
    missing = reg["fields"] - len(fields)
    if missing < 0:
        sys.exit("%s: %d members for %d fields" % (reg["record"], len(fields), reg["fields"]))
    room = reg["length"] - offset
    if "filler" in opts:
        # The filler members lie in a range of their own.
        low, high = (int(x) for x in opts["filler"].split("-"))
        offset, room = low, high - low
    for k in range(missing):
        left = missing - k
        w = min(31, (room // left)) if left else 0
        if w >= 3:
            tc = 7
        elif w == 2:
            tc = 3
        else:
            tc, w = 6, 1
        fields.append(dict(id=None, name="Field%d" % (len(fields) + 1), type=tc, offset=offset,
                           width=w, tags="CCCC"))
        offset += w
        room -= w
    if max(f["offset"] + f["width"] for f in fields) > reg["length"]:
        sys.exit("%s: fields end beyond %d" % (reg["record"], reg["length"]))
    ident = base
    for f in fields:
        if f["id"] is None:
            f["id"] = ident
            ident += 1
        f["display"] = f["name"] or ""
        f["short"] = f["name"] or ""
    indexes = [parse_index(rest, fields, given=False) for rest in (block["I"] if block else [])]
    k = len(indexes)
    while len(indexes) < reg["indexes"]:
        k += 1
        named = [f for f in fields if f["name"] and f["width"] > 0]
        own = [f for f in named if f["name"] not in ("DateCreated", "LastUpdate", "LastUpdateTime")]
        pool = own or named
        key_field = pool[(k - 1) % len(pool)]
        indexes.append(parse_index('"%s KEY %d" 1 : %s' % (reg["record"], k, key_field["name"]),
                                   fields, given=False))
        indexes[-1]["invented"] = True
    if len(indexes) != reg["indexes"]:
        sys.exit("%s: %d indexes for %d" % (reg["record"], len(indexes), reg["indexes"]))
    used = ident - base
    return fields, indexes, (next_id if reg["record"] in ID_BASES else next_id + ((used + 49) // 50) * 50)


def specs_offsets(specs, start):
    """The offsets that the members listed so far take."""
    out, offset = [], start
    for name, tc, width, at in specs:
        if at is not None:
            offset = at
        if name == "@":
            continue
        out.append((name, offset, width))
        offset += width
    return out


def expand_names(text):
    """"A,B" lists names; "Name{0..3}" counts through a range."""
    names = []
    for part in text.split(","):
        m = re.match(r"^(.*)\{(\d+)\.\.(\d+)\}(.*)$", part)
        if m:
            names += ["%s%d%s" % (m.group(1), k, m.group(4))
                      for k in range(int(m.group(2)), int(m.group(3)) + 1)]
        else:
            names.append(part)
    return names


REPORT = []


def enum_name(record):
    words = re.split(r"[^A-Za-z0-9]+", record)
    return "".join(w[:1].upper() + w[1:].lower() for w in words if w)


def main():
    regs = read_registrations()
    given = parse_blocks("given.txt")
    designed = parse_blocks("designed.txt")
    next_id = FIRST_FREE_ID
    out = []
    w = out.append
    w("// Generated by tools/gen_host_schema.py from tools/host_schema/; do not edit.")
    w("// The static schema of the host and payment data files, in load order.")
    w("// Each field row ends with where its name, offset, width and id come from:")
    w("// G given by the host's layout, D derived (record order and given widths, or the width")
    w("// of the field's kind), C chosen here.")
    w('#include "QN_TEKRA/records/schema/HostSchema.h"')
    w("")
    w("#include <iterator>")
    w("")
    w("namespace tekra {")
    w("namespace {")
    w("")
    w("// clang-format off")
    specs = []
    for reg in regs:
        tag = "%03d" % reg["n"]
        if reg["record"] == "COMPLETED CLAIM":
            claim = [s for s in specs if s["record"] == "CLAIM"][0]
            fields = None
            indexes = designed_indexes_for(reg, designed, claim["fields"])
        elif reg["record"] in given:
            fields, indexes = given_table(given[reg["record"]])
        else:
            fields, indexes, next_id = design_table(reg, designed.get(reg["record"]), next_id)
        for f in fields or []:
            if f["type"] == TYPES["DWLVar"] and f["width"] != 8:
                sys.exit("%s: DWLVar %s stored in %d bytes, not 8" % (reg["record"], f["name"],
                                                                        f["width"]))
        if fields is not None and len(fields) != reg["fields"]:
            sys.exit("%s: %d fields for %d" % (reg["record"], len(fields), reg["fields"]))
        if len(indexes) != reg["indexes"]:
            sys.exit("%s: %d indexes for %d" % (reg["record"], len(indexes), reg["indexes"]))
        specs.append(dict(record=reg["record"], fields=fields, indexes=indexes))
        report_file(reg, fields or [s for s in specs if s["record"] == "CLAIM"][0]["fields"],
                    indexes)
        ib = reg["idblock"]
        w("FileDescriptor d%s{0, 0, %s, %s, %s, %d, {%d, %d, %d, %d}, %d, 0, {}};" % (
            tag, c_text(reg["data"]), c_text(reg["index"]), c_text(reg["record"]), reg["length"],
            ib[0], ib[1], ib[2], ib[3], reg["indexes"]))
        if indexes:
            w("IndexDefinition i%s[] = {" % tag)
            for ix in indexes:
                segs = ", ".join("{%d, %d, %d, %d}" % s for s in ix["segments"])
                w("    {%s, 0, %d, %d, %d, %d, {{%s}}}," % (c_text(ix["name"]), ix["dup"], ix["key"],
                                                         len(ix["segments"]), ix["region"], segs))
            w("};")
        count = reg["fields"]
        w("FieldDefinition f%s[%d] = {" % (tag, count))
        if fields is not None:
            for f in fields:
                w("    {%d, %d, %d, nullptr, %s, %d, 0, 0, %s, %s, nullptr, 0, nullptr},  // %s" % (
                    f["id"], f["offset"], f["width"], c_text(f["name"]), f["type"],
                    c_text(f["display"]), c_text(f["short"]), f["tags"]))
        w("};")
    catalogue = write_catalogue(w, regs, specs)
    w("// clang-format on")
    w("")
    w("}  // namespace")
    w("")
    w("const HostCatalogueSpec kHostCatalogue[] = {")
    for reg in regs:
        tag = "%03d" % reg["n"]
        c = catalogue[reg["record"]]
        arr = lambda kind, n: ("c%s%s, %d" % (kind, tag, n)) if n else "nullptr, 0"
        w("    {%s, %s, %s}," % (arr("l", len(c["L"])), arr("c", len(c["C"])),
                                 arr("s", len(c["S"]))))
    w("};")
    w("")
    w("const HostFileSpec kHostFiles[] = {")
    for reg in regs:
        tag = "%03d" % reg["n"]
        if reg["record"] == "PHONEREC":
            form = "kPhoneRec"
        elif reg["type"] == -1:
            form = "kPlain"
        elif reg["display"] == "-":
            form = "kTyped"
        else:
            form = "kFull"
        names = lambda s: '""' if s in ("-", "(record name)") else s
        value = 2 if reg["value"] == "-" else int(reg["value"])
        flag = 1 if reg["flag"] == "-" else int(reg["flag"])
        idx = "i%s" % tag if reg["indexes"] else "nullptr"
        w("    {HostFileForm::%s, &d%s, %s, f%s, %d, %d, %s, %s, %d, %d, %s}," % (
            form, tag, idx, tag, reg["fields"], reg["type"], names(reg["display"]),
            names(reg["short"]), value, flag, c_text(reg["numbers"])))
    w("};")
    w("")
    w("static_assert(std::size(kHostFiles) == kHostFileCount);")
    w("static_assert(std::size(kHostCatalogue) == kHostFileCount);")
    w("static_assert(std::size(kHostFiles) <= static_cast<std::size_t>(FileTable::kMaxFiles),")
    w('              "the file table holds at most 110 files");')
    w("")
    w("}  // namespace tekra")
    write_formatted(OUT, "\n".join(out) + "\n")

    enum_out = os.path.join(RECORDS, "HostFiles.h")
    e = ["#pragma once",
         "// Generated by tools/gen_host_schema.py from tools/host_schema/; do not edit.",
         "// The host and payment data files in load order (their place in the",
         "// schema and in the load sequence).",
         "",
         "namespace tekra {",
         "",
         "enum class HostFile : int {"]
    for reg in regs:
        e.append("    %s," % enum_name(reg["record"]))
    e += ["};", "", "constexpr int kHostFileCount = %d;" % len(regs), "", "}  // namespace tekra", ""]
    write_formatted(enum_out, "\n".join(e))
    if "-v" in sys.argv:
        print("\n".join(REPORT))


def report_file(reg, fields, indexes):
    """The -v lines of a file: chosen fields and ids, invented indexes and
    the bytes no field covers."""
    chosen = [f["name"] or "(unnamed)" for f in fields if f["tags"][0] == "C"]
    chosen_ids = sum(1 for f in fields if f["tags"][3] == "C" and f["tags"][0] != "C")
    chosen_widths = [f["name"] for f in fields if f["tags"][2] == "C" and f["tags"][0] != "C"]
    invented = [ix["name"] for ix in indexes if ix.get("invented")]
    covered = [False] * reg["length"]
    for f in fields:
        for b in range(max(f["offset"], 5), min(f["offset"] + f["width"], reg["length"])):
            covered[b] = True
    gaps, b = [], 5
    while b < reg["length"]:
        if not covered[b]:
            e = b
            while e + 1 < reg["length"] and not covered[e + 1]:
                e += 1
            gaps.append("%d-%d" % (b, e) if e > b else "%d" % b)
            b = e + 1
        else:
            b += 1
    line = "%s:" % reg["record"]
    if chosen:
        line += " chosen fields %s (%d);" % (
            chosen[0] if len(chosen) == 1 else chosen[0] + ".." + chosen[-1], len(chosen))
    if chosen_ids:
        line += " ids chosen for %d named fields;" % chosen_ids
    if chosen_widths:
        line += " widths chosen for %s;" % ", ".join(chosen_widths)
    if invented:
        line += " invented indexes %s;" % ", ".join('"%s"' % n for n in invented)
    if gaps:
        line += " bytes no field covers %s;" % ", ".join(gaps)
    if line.endswith(":"):
        line += " every field, id and index given"
    REPORT.append(line.rstrip(";"))


def write_catalogue(w, regs, specs):
    """Writes the catalogue arrays of every file; answers them by record name."""
    by_name = {s["record"]: s for s in specs}
    number = {r["record"]: r["n"] for r in regs}
    rtype = {r["record"]: r["type"] for r in regs}
    claim = by_name["CLAIM"]["fields"]

    def fields_of(record):
        if record not in by_name:
            sys.exit("catalogue: no file %s" % record)
        return by_name[record]["fields"] or claim

    def field_id(record, name):
        for f in fields_of(record):
            if f["name"] == name:
                return f["id"]
        sys.exit("catalogue: %s has no field %s" % (record, name))

    def index_ref(record, name):
        for k, ix in enumerate(by_name[record]["indexes"]):
            if ix["name"] == name:
                return "&i%03d[%d]" % (number[record], k)
        sys.exit("catalogue: %s has no index %s" % (record, name))

    out = {r["record"]: {"L": [], "C": [], "S": []} for r in regs}
    for raw in open(os.path.join(DATA, "catalogue.txt")):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        p = shlex.split(line)
        if p[0] == "LINK":
            owner, fld, target, tfld, index = p[1:]
            out[owner]["L"].append("{%d, %d, %d, %s}" % (
                field_id(owner, fld), rtype[target], field_id(target, tfld),
                index_ref(target, index)))
        elif p[0] == "CHILD":
            code, title, child, cfld, parent, pfld, index = p[1:]
            out[child]["C"].append("{%d, %s, %s, %d, %d, %s}" % (
                field_id(child, cfld), c_text(title), c_text(code), rtype[parent],
                field_id(parent, pfld), index_ref(child, index)))
        elif p[0] == "LIST":
            record, title, fld, width = p[1:]
            out[record]["S"].append("{%s, %d, %s}" % (c_text(title), field_id(record, fld), width))
        else:
            sys.exit("catalogue: unknown line %s" % line)
    for reg in regs:
        tag = "%03d" % reg["n"]
        c = out[reg["record"]]
        for kind, struct in (("L", "CatalogueLink"), ("C", "CatalogueChild"),
                             ("S", "CatalogueListColumn")):
            if c[kind]:
                w("const %s c%s%s[] = {%s};" % (struct, kind.lower(), tag, ", ".join(c[kind])))
    return out


def designed_indexes_for(reg, designed, claim_fields):
    block = designed.get(reg["record"])
    indexes = [parse_index(rest, claim_fields, given=False) for rest in (block["I"] if block else [])]
    k = len(indexes)
    while len(indexes) < reg["indexes"]:
        k += 1
        indexes.append(parse_index('"%s KEY %d" 1 : %s' % (reg["record"], k, claim_fields[3 + k]["name"]),
                                   claim_fields, given=False))
        indexes[-1]["invented"] = True
    return indexes


if __name__ == "__main__":
    main()
