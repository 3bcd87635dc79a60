"""The peers' command lines: options that each take a value ("--name value"
or "--name=value"), read as argparse reads them, without its imports
(argparse, gettext and what they pull in are a good part of the CPU of a
peer's start).
"""
import sys


class Options:
    """The options given, by name with '_' for '-' (args.make_ca); an
    optional one not given is None."""


def parse(required=(), optional=(), choices=None, argv=None):
    """The options of `argv` (sys.argv[1:]) among `required` and `optional`
    (names without the dashes); `choices` maps a name to its allowed values.
    A word that is no such option, an option without its value, a required
    one missing or a value not among its choices ends the peer with status 2
    and the reason on stderr, as argparse does."""
    words = sys.argv[1:] if argv is None else argv
    known = set(required) | set(optional)
    choices = choices or {}
    given = {}
    at = 0
    while at < len(words):
        word = words[at]
        name, value = word[2:], None
        if "=" in name:
            name, value = name.split("=", 1)
        if not word.startswith("--") or name not in known:
            fail("unrecognized arguments: " + " ".join(words[at:]))
        if value is None:
            if at + 1 >= len(words) or words[at + 1].startswith("--"):
                fail("argument --%s: expected one argument" % name)
            at += 1
            value = words[at]
        if name in choices and value not in choices[name]:
            fail("argument --%s: invalid choice: %r (choose from %s)" % (
                name, value, ", ".join(repr(c) for c in choices[name])))
        given[name] = value
        at += 1
    missing = [name for name in required if name not in given]
    if missing:
        fail("the following arguments are required: " +
             ", ".join("--" + name for name in missing))
    options = Options()
    for name in known:
        setattr(options, name.replace("-", "_"), given.get(name))
    return options


def fail(reason):
    sys.stderr.write("%s: error: %s\n" % (sys.argv[0], reason))
    sys.exit(2)
