#!/usr/bin/python3
"""The 32-bit module loads on the oldest Windows it is made for (XP SP3).

    imports_test.py ORMISTO_DLL ALLOWED_IMPORTS

Lists every function the module imports and fails on any that is not in the
checked-in list of allowed imports (library and function, one pair a line):
functions that XP SP3 has. A function imported by ordinal only also fails, as
the list names functions. The image must also ask for no newer system than XP
(its subsystem version)."""
import sys
import unittest

import pefile


def imports_of(path):
    pe = pefile.PE(path)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    found = set()
    for library in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        name = library.dll.decode().lower()
        for imported in library.imports:
            label = imported.name.decode() if imported.name else f"#{imported.ordinal}"
            found.add((name, label))
    return pe, found


def read_allowed(path):
    allowed = set()
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            line = line.split("#", 1)[0].strip()
            if line:
                library, function = line.split()
                allowed.add((library.lower(), function))
    return allowed


class XpImports(unittest.TestCase):
    module_path = None
    allowed_path = None

    def test_every_import_is_allowed(self):
        _, found = imports_of(self.module_path)
        unknown = sorted(found - read_allowed(self.allowed_path))
        self.assertEqual(unknown, [], "imports that Windows XP SP3 may lack: " +
                         ", ".join(f"{lib}!{fn}" for lib, fn in unknown))

    def test_the_image_asks_for_no_newer_system_than_xp(self):
        pe, _ = imports_of(self.module_path)
        header = pe.OPTIONAL_HEADER
        version = (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
        self.assertLessEqual(version, (5, 1), f"subsystem version {version}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    XpImports.module_path, XpImports.allowed_path = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
