#!/usr/bin/python3
"""The export and import tables of the Windows modules.

    module_tables_test.py I686_DLL X86_64_DLL

Each module exports exactly StartAutoTerm @1, StopAutoTerm @2 and EndTransEx @3
by undecorated name, and imports only Windows' own libraries: a station has
no C++ runtime, libgcc or winpthread to offer."""
import sys
import unittest

import pefile

EXPECTED_EXPORTS = {"StartAutoTerm": 1, "StopAutoTerm": 2, "EndTransEx": 3}
SYSTEM_LIBRARIES = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "ole32.dll",
    "oleaut32.dll", "advapi32.dll", "msvcrt.dll", "ntdll.dll", "shell32.dll",
    "comdlg32.dll", "ws2_32.dll",
}
MACHINES = {"i686": 0x014C, "x86_64": 0x8664}


class ModuleTables(unittest.TestCase):
    paths = {}

    def load(self, arch):
        pe = pefile.PE(self.paths[arch], fast_load=True)
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        ])
        return pe

    def check_exports(self, arch):
        pe = self.load(arch)
        self.assertEqual(pe.FILE_HEADER.Machine, MACHINES[arch])
        self.assertTrue(pe.is_dll())
        exports = {s.name.decode(): s.ordinal for s in pe.DIRECTORY_ENTRY_EXPORT.symbols}
        self.assertEqual(exports, EXPECTED_EXPORTS)
        self.assertEqual(pe.DIRECTORY_ENTRY_EXPORT.struct.Name and
                         pe.get_string_at_rva(pe.DIRECTORY_ENTRY_EXPORT.struct.Name).decode(),
                         "Ormisto.dll")

    def check_imports(self, arch):
        pe = self.load(arch)
        libraries = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertIn("kernel32.dll", libraries)
        self.assertEqual(libraries - SYSTEM_LIBRARIES, set(),
                         "imports beyond Windows' own libraries")

    def test_i686_exports(self):
        self.check_exports("i686")

    def test_x86_64_exports(self):
        self.check_exports("x86_64")

    def test_i686_imports(self):
        self.check_imports("i686")

    def test_x86_64_imports(self):
        self.check_imports("x86_64")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ModuleTables.paths = {"i686": sys.argv[1], "x86_64": sys.argv[2]}
    unittest.main(argv=sys.argv[:1], verbosity=2)
