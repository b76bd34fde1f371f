#!/usr/bin/env python3
"""Names every text of the program that the operator's documents do not show.

    check_guide_texts.py [--help] REPO

Every "…"_cp literal under REPO/src is a text the program shows or writes
(sources are UTF-8; the suffix makes them Windows-1251). This check finds each
one in the document that describes it:

- a console text (a literal with a line break "\\r" in it) in the tables of the
  guide's chapter "Что показывает пульт" (docs/ru/guide.md);
- a log line (a literal in a statement that writes to the log, or a constant
  such a statement names) in the tables of the guide's chapter "Журнал";
- any other text (dialog captions, boxes, the reasons a log line carries) in
  any table of the guide.

Texts of the Linux build only (LINUX_ONLY below) are looked for in README.md's
tables instead: the guide is the Windows station's.

A literal inside a thrown exception is a detail that follows a line's colon
and needs no row; so are the texts listed in NOT_SHOWN, each with its reason.
Fragments between the variable parts of a line are found as parts of a row
("Пульт N (COMx, устройство d) не отвечает" holds " не отвечает"); fragments
with fewer than three letters are glue and not looked for.

Exit status 1 with one line per missing text, naming its file and line.
"""
import re
import sys
from pathlib import Path

# Sources that only the Linux build compiles (the CMake files choose them):
# their texts are the developer's, described in README.md.
LINUX_ONLY = (
    "src/base/paths_posix.cpp",
    "src/base/alert_posix.cpp",
    "src/serial/serial_device_posix.cpp",
    "src/serial/present_ports_posix.cpp",
    "src/station/station_transport_posix.cpp",
    "src/station/station_client_json.cpp",
    "src/station/station_wire.cpp",
    "src/config/gtk/",
)

# Texts that are neither shown to the operator nor written on a line of their
# own, with the reason (the literal without its blanks at either end).
NOT_SHOWN = {
    "v1.0#ЛУМРА": "the link driver's version answer; nothing shows it",
    "модуль собран без оконной библиотеки": "only a build without any window library says it",
    "не найден:": "a station folder that is not there: only the Linux build has one to lack "
    "(README's table names its reasons)",
}

CONSOLE_CHAPTER = "Что показывает пульт"
LOG_CHAPTER = "Журнал"

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"_cp')
CONSTANT = re.compile(r"\b(k[A-Z]\w*)\s*=\s*\"((?:[^\"\\\n]|\\.)*)\"_cp")
WRITES_LOG = re.compile(r"\.Write\(|\bLog\(|ReportEscaped\(|\.Occurred\(")
THROWS = re.compile(r"\bthrow\b|\bE[A-Z]\w*\(|\bException\(")
GLYPHS = {"\x10": "►", "\x1a": "→", "\x1b": "←"}


def unescape(body):
    def one(m):
        s = m.group(1)
        if s.startswith("x"):
            return chr(int(s[1:], 16))
        return {"r": "\r", "n": "\n", "t": "\t", '"': '"', "\\": "\\"}[s]

    return re.sub(r"\\(x[0-9a-fA-F]{1,2}|.)", one, body)


def normalised(text):
    """One form for both sides: lines joined by " / ", blanks collapsed."""
    for glyph, shown in GLYPHS.items():
        text = text.replace(glyph, shown)
    text = text.replace("&", "").replace("\n", " ")
    lines = [re.sub(r"\s+", " ", part).strip() for part in text.split("\r")]
    return " / ".join(part for part in lines if part)


def letters(text):
    return sum(ch.isalpha() for ch in text)


def statement_around(source, pos):
    """The statement holding pos: from the previous ; { } to the next ;."""
    start = max(source.rfind(mark, 0, pos) for mark in (";", "{\n", "}\n"))
    start = start + 1 if start >= 0 else 0
    end = source.find(";", pos)
    return source[start : end if end >= 0 else len(source)]


class Texts:
    """The _cp literals of one source file, each with its kind."""

    def __init__(self, path, rel):
        self.rel = rel
        self.source = path.read_text(encoding="utf-8")
        self.constants = {m.group(1): m.start(2) for m in CONSTANT.finditer(self.source)}
        self.logged = self._constants_in_log_writes()

    def _constants_in_log_writes(self):
        named = set()
        for m in re.finditer(r"\b(k[A-Z]\w*)\b", self.source):
            if m.group(1) in self.constants and WRITES_LOG.search(
                statement_around(self.source, m.start())
            ):
                named.add(m.group(1))
        return {self.constants[name] for name in named}

    def __iter__(self):
        for m in LITERAL.finditer(self.source):
            text = unescape(m.group(1))
            statement = statement_around(self.source, m.start())
            if THROWS.search(statement):
                continue
            line = self.source.count("\n", 0, m.start()) + 1
            if "\r" in text:
                kind = "console"
            elif WRITES_LOG.search(statement) or m.start(1) in self.logged:
                kind = "log"
            else:
                kind = "other"
            yield line, text, kind


def table_rows(markdown):
    """(chapter, row text) of every table row, chapter being the # heading."""
    chapter = ""
    for line in markdown.splitlines():
        if line.startswith("# "):
            chapter = line[2:].strip()
        elif line.lstrip().startswith("|") and not re.match(r"^\s*\|[-| :]+\|\s*$", line):
            cells = line.replace("`", "").replace("«", "").replace("»", "").replace("\\", "")
            yield chapter, normalised(cells)


class Document:
    def __init__(self, path):
        self.path = path
        self.rows = list(table_rows(path.read_text(encoding="utf-8")))

    def holds_all(self, fragments, chapter=None):
        rows = [row for ch, row in self.rows if chapter is None or ch == chapter]
        return all(any(f in row for row in rows) for f in fragments)


def check(repo):
    guide = Document(repo / "docs/ru/guide.md")
    readme = Document(repo / "README.md")
    missing = []
    for rel in LINUX_ONLY:
        if not (repo / rel).exists():
            missing.append(f"{rel}: listed in LINUX_ONLY of {Path(__file__).name} but gone")
    for path in sorted((repo / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h") or path.name == "text.h":
            continue
        rel = path.relative_to(repo).as_posix()
        linux = rel.startswith(LINUX_ONLY)
        for line, text, kind in Texts(path, rel):
            shown = normalised(text)
            if text.strip() in NOT_SHOWN:
                continue
            # A printf conversion stands for a value, as a row's placeholder does.
            fragments = [f.strip() for f in re.split(r"%[ds]", shown) if letters(f) >= 3]
            if not fragments:
                continue
            if linux:
                if not readme.holds_all(fragments):
                    missing.append(f"{rel}:{line}: the Linux text «{shown}» is in no table of README.md")
                continue
            if kind == "console" and not guide.holds_all(fragments, CONSOLE_CHAPTER):
                missing.append(
                    f"{rel}:{line}: the console text «{shown}» is not in the guide's "
                    f"chapter «{CONSOLE_CHAPTER}» (docs/ru/guide.md)"
                )
            elif kind == "log" and not guide.holds_all(fragments, LOG_CHAPTER):
                missing.append(
                    f"{rel}:{line}: the log line «{shown}» is not in the guide's "
                    f"chapter «{LOG_CHAPTER}» (docs/ru/guide.md)"
                )
            elif kind == "other" and not guide.holds_all(fragments):
                missing.append(
                    f"{rel}:{line}: the text «{shown}» is in no table of docs/ru/guide.md "
                    f"(or, if nobody sees it, in NOT_SHOWN of {Path(__file__).name})"
                )
    return missing


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) == 2 else 2
    missing = check(Path(argv[1]))
    for m in missing:
        print(m)
    if missing:
        print(f"{len(missing)} text(s) of the program missing from the documents")
        return 1
    print("every text of src/ is in the guide's (or README's) tables")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
