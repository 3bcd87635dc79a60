#!/usr/bin/env python3
"""Each platform room's target links only its own system libraries and the
rooms it stands on, as the room table of platform/CMakeLists.txt gives them.

Run:  python3 tools/room_links.py <links file>
The links file (written by the build's configuration) holds one line a room
target: "<target>=<item>|<item>|...", its LINK_LIBRARIES. An item that is a
CMake target (with "::") is compared by name, a library file or a plain name
by its library name ("/usr/lib/libuuid.so" and "uuid" are both uuid).
Every breach is printed as "room <room> (<target>) links <item>, ..."."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks  # noqa: E402


def library_name(item):
    if "::" in item:
        return item
    name = os.path.basename(item)
    name = re.sub(r"\.(so|a)(\.[0-9.]*)?$", "", name)
    return name[3:] if name.startswith("lib") and name != item else name


def main():
    rows = checks.read_rooms()
    stands = {room: on for room, folder, on, _ in rows.values() if folder == room}
    room_targets = {row[0]: target for target, row in rows.items() if row[1] == row[0]}
    found, failures = set(), []
    for line in open(sys.argv[1]):
        target, _, items = line.strip().partition("=")
        if not target:
            continue
        found.add(target)
        if target not in rows:
            failures.append("%s is not in the room table of %s" % (target, checks.ROOMS))
            continue
        room, _, on, libraries = rows[target]
        below = set(on)
        for r in on:
            below |= checks.closure(stands, r)
        allowed_targets = {room_targets.get(r) for r in below}
        for item in filter(None, items.split("|")):
            if item in allowed_targets or library_name(item) in libraries:
                continue
            if item.startswith("tekra_platform_"):
                failures.append("room %s (%s) links %s, a room its row does not stand on "
                                "(it stands on %s)" %
                                (room, target, item, ", ".join(sorted(on)) or "nothing of ours"))
            else:
                failures.append("room %s (%s) links %s, not a system library of its row "
                                "(%s)" % (room, target, item,
                                          ", ".join(sorted(libraries)) or "none"))
    for target in sorted(set(rows) - found):
        failures.append("%s of the room table is not a built target" % target)
    for line in failures:
        print(line)
    print("room links: %s" % ("ok" if not failures else "%d breach(es)" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
