#!/usr/bin/python3
"""The libraries the program's files need, read from their ELF headers:
the executable needs no Qt library and no file-format library, the desktop
module needs Qt Widgets, the store module libical and GMime, and each module
exports its entry point and nothing else.

  program_libraries_test.py <velloran> <velloran-desktop.so> <velloran-store.so>
"""
import subprocess
import sys
import unittest

EXECUTABLE = ""
MODULE = ""
STORE_MODULE = ""
FILE_FORMAT_LIBRARIES = ("libical.so.3", "libgmime-3.0.so.0")


def needed(file):
    """The DT_NEEDED entries of an ELF file."""
    out = subprocess.run(["readelf", "-d", "-W", file], capture_output=True, text=True,
                         check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines()
            if "(NEEDED)" in line]


def exported(file):
    """The names of the symbols an ELF file defines for others to use."""
    out = subprocess.run(["readelf", "--dyn-syms", "-W", file], capture_output=True, text=True,
                         check=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) == 8 and fields[0].rstrip(":").isdigit() and fields[4] != "LOCAL" \
                and fields[6] != "UND":
            names.add(fields[7].split("@")[0])
    return names


class ProgramLibraries(unittest.TestCase):
    def test_the_executable_needs_no_qt_library(self):
        libraries = needed(EXECUTABLE)
        self.assertIn("libc.so.6", libraries)
        self.assertEqual([lib for lib in libraries if lib.startswith("libQt")], [])

    def test_the_executable_needs_no_file_format_library(self):
        self.assertEqual([lib for lib in needed(EXECUTABLE) if lib in FILE_FORMAT_LIBRARIES], [])

    def test_the_module_needs_qt_and_exports_only_its_entry_point(self):
        self.assertIn("libQt6Widgets.so.6", needed(MODULE))
        self.assertEqual(exported(MODULE), {"velloran_desktop_main"})

    def test_the_store_module_needs_the_file_formats_and_exports_only_its_entry_point(self):
        libraries = needed(STORE_MODULE)
        for library in FILE_FORMAT_LIBRARIES:
            self.assertIn(library, libraries)
        self.assertEqual([lib for lib in libraries if lib.startswith("libQt")], [])
        self.assertEqual(exported(STORE_MODULE), {"velloran_store_entries"})


if __name__ == "__main__":
    EXECUTABLE, MODULE, STORE_MODULE = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
