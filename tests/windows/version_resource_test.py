#!/usr/bin/python3
"""The version resource of the Windows modules, read back as Explorer reads it.

    version_resource_test.py VERSION DLL...

Each module carries the project's version as its file and product version,
in the fixed part and in a Russian (Windows-1251) and an English string table,
with the product's name and a description in each language."""
import sys
import unittest

import pefile

RUSSIAN, ENGLISH = b"041904E3", b"040904B0"


def string_tables(pe):
    tables = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID] = {k.decode(): v.decode() for k, v in table.entries.items()}
    return tables


class VersionResource(unittest.TestCase):
    version = ""
    paths = []

    def check(self, path):
        pe = pefile.PE(path)
        fixed = pe.VS_FIXEDFILEINFO[0]
        numbers = [int(n) for n in self.version.split(".")] + [0]
        ms, ls = (numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (ms, ls), path)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (ms, ls), path)
        tables = string_tables(pe)
        self.assertEqual(set(tables), {RUSSIAN, ENGLISH}, path)
        for lang, table in tables.items():
            with self.subTest(path=path, lang=lang):
                self.assertEqual(table["FileVersion"], self.version)
                self.assertEqual(table["ProductVersion"], self.version)
                self.assertEqual(table["ProductName"], "Ormisto")
                self.assertEqual(table["OriginalFilename"], "Ormisto.dll")
        self.assertIn("Лумра", tables[RUSSIAN]["FileDescription"])
        self.assertIn("Lumra", tables[ENGLISH]["FileDescription"])

    def test_every_module(self):
        for path in self.paths:
            self.check(path)


if __name__ == "__main__":
    VersionResource.version = sys.argv[1]
    VersionResource.paths = sys.argv[2:]
    unittest.main(argv=sys.argv[:1])
