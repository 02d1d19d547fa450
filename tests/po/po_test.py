#!/usr/bin/env python3
"""The shell's translations as a translator and a packager need them: every
language compiles with msgfmt --check and has every message translated and
none fuzzy, the template holds exactly the strings of the sources, every
language holds exactly the template's, and the desktop entry and metainfo
carry every language's words.

Usage: po_test.py SOURCE-DIR DESKTOP METAINFO -- XGETTEXT-ARGS...
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

split = sys.argv.index("--")
SOURCE, DESKTOP, METAINFO = sys.argv[1:split]
XGETTEXT_ARGS = sys.argv[split + 1:]
PO = os.path.join(SOURCE, "po")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def listed(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def messages(path):
    """{(msgctxt, msgid, msgid_plural): [msgstr...]} of a .po or .pot, with
    its flags; obsolete entries left out."""
    found = {}
    with open(path, encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    for block in blocks:
        fields, flags, last = {}, set(), None
        for line in block.splitlines():
            if line.startswith("#,"):
                flags.update(flag.strip() for flag in line[2:].split(","))
            elif line.startswith("#"):
                continue
            elif line.startswith('"'):
                fields[last] += eval(line)  # a C string as gettext writes it
            else:
                m = re.match(r'^(msgctxt|msgid|msgid_plural|msgstr(?:\[\d+\])?) (".*")$', line)
                if not m:
                    continue
                last = m.group(1)
                fields[last] = eval(m.group(2))
        if "msgid" not in fields or fields["msgid"] == "":
            continue
        key = (fields.get("msgctxt"), fields["msgid"], fields.get("msgid_plural"))
        found[key] = ([v for k, v in sorted(fields.items()) if k.startswith("msgstr")], flags)
    return found


languages = listed(os.path.join(PO, "LINGUAS"))
on_disk = sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(PO, "*.po")))
check(sorted(languages) == on_disk, "LINGUAS names %s, po/ holds %s" % (sorted(languages), on_disk))

# The template against a fresh extraction from every file of the Linux
# shell, listed or not: a string wrapped in a file POTFILES misses is caught.
potfiles = listed(os.path.join(PO, "POTFILES"))
sources = sorted(set(potfiles) | {os.path.relpath(p, SOURCE) for ext in ("cpp", "h")
                                  for p in glob.glob(os.path.join(SOURCE, "shell", "gtk", "*." + ext))})
with tempfile.TemporaryDirectory() as work:
    fresh_path = os.path.join(work, "fresh.pot")
    run = subprocess.run(["xgettext"] + XGETTEXT_ARGS + ["-D", SOURCE, "-o", fresh_path] + sources,
                         capture_output=True, text=True)
    check(run.returncode == 0, "xgettext: " + run.stderr.strip())
    fresh = messages(fresh_path) if os.path.exists(fresh_path) else {}
    with open(fresh_path, encoding="utf-8") as f:
        used = set(re.findall(r"^#: (.*)$", f.read(), re.M))
used_files = {name for line in used for name in line.split()}
unlisted = sorted(used_files - set(potfiles))
check(not unlisted, "po/POTFILES misses %s, which have translatable strings" % unlisted)
template = messages(os.path.join(PO, "quorvel.pot"))
missing = sorted(k[1] for k in set(fresh) - set(template))
stale = sorted(k[1] for k in set(template) - set(fresh))
check(not missing and not stale, "po/quorvel.pot is stale (cmake --build ... --target quorvel-pot): missing %s, "
      "no longer in the sources %s" % (missing, stale))
check(len(template) > 0, "the template holds no message")

for language in languages:
    po = os.path.join(PO, language + ".po")
    if not os.path.exists(po):
        continue
    run = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, po], capture_output=True,
                         text=True, env=dict(os.environ, LC_ALL="C"))
    stats = run.stderr.strip()
    check(run.returncode == 0, "msgfmt --check %s.po: %s" % (language, stats))
    m = re.fullmatch(r"(\d+) translated messages?\.", stats)
    check(m is not None and int(m.group(1)) == len(template),
          "%s.po: %s, not all %d messages translated" % (language, stats, len(template)))
    entries = messages(po)
    check(set(entries) == set(template), "%s.po differs from the template: missing %s, extra %s" % (
        language, sorted(k[1] for k in set(template) - set(entries)), sorted(k[1] for k in set(entries) - set(template))))
    fuzzy = sorted(k[1] for k, (_, flags) in entries.items() if "fuzzy" in flags)
    check(not fuzzy, "%s.po has fuzzy entries %s" % (language, fuzzy))
    # A mnemonic of the English stays a mnemonic.
    lost = sorted(k[1] for k, (strs, _) in entries.items() if k[1].startswith("_") and not all("_" in s for s in strs))
    check(not lost, "%s.po drops the access key of %s" % (language, lost))

with open(DESKTOP, encoding="utf-8") as f:
    entry = f.read()
with open(os.path.join(SOURCE, "data", os.path.basename(DESKTOP)), encoding="utf-8") as f:
    source_entry = f.read()
for key in ("GenericName", "Comment"):
    english = re.search(r"^%s=(.*)$" % key, source_entry, re.M).group(1)
    for language in languages:
        m = re.search(r"^%s\[%s\]=(.*)$" % (key, re.escape(language)), entry, re.M)
        check(m is not None and m.group(1) != english, "the desktop entry has no %s[%s]" % (key, language))
check(not re.search(r"^Name\[", entry, re.M), "the program's name was translated")
summaries = {s.get("{http://www.w3.org/XML/1998/namespace}lang"): s.text
             for s in ET.parse(METAINFO).getroot().findall("summary")}
for language in languages:
    check(summaries.get(language) not in (None, summaries.get(None)), "the metainfo has no summary in " + language)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("passed: %d languages, %d messages" % (len(languages), len(template)))
