#!/usr/bin/python3
"""The installed program: `cmake --install` into a temporary DESTDIR checked
file by file, the desktop entry, the systemd user unit, the manual page and
the Debian package CPack builds, with its copyright file and changelog, as
lintian sees it.

Run by CTest with the build folder and the source folder as arguments.
"""

import gzip
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

BUILD_DIR = ""
SOURCE_DIR = ""
MODULE = ""


def run(args, **kwargs):
    """Runs a command; returns (exit status, standard output, standard error)."""
    done = subprocess.run(args, capture_output=True, text=True, **kwargs)
    return done.returncode, done.stdout, done.stderr


def install(prefix, destdir=None):
    """Installs the build under `prefix` (below `destdir` when given)."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    status, out, err = run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env)
    if status != 0:
        raise AssertionError("cmake --install failed:\n" + out + err)


def files_below(root):
    """Every file and link below `root`, as paths relative to it."""
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def cache_value(name):
    """A value of the build's CMakeCache.txt."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return re.search(r"^" + re.escape(name) + r":[A-Z]+=(.*)$", f.read(), re.M).group(1)


def program_env(home, **changes):
    """The environment of a run of the program in `home`, without a display."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "QT_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, **changes)
    return env


def unit_value(text, key):
    match = re.search(r"^" + re.escape(key) + r"=(.*)$", text, re.M)
    return match.group(1) if match else None


# What an install puts in place, below the prefix, with its mode; the
# desktop and store modules are added in the library folder the build was
# configured with.
EXPECTED = {
    "bin/velloran": 0o755,
    "share/applications/velloran.desktop": 0o644,
    "share/icons/hicolor/scalable/apps/velloran.svg": 0o644,
    "share/velloran/velloran.html": 0o644,
    "share/man/man1/velloran.1.gz": 0o644,
    "lib/systemd/user/velloran.service": 0o644,
}


# What only the Debian package carries, below /usr.
PACKAGE_ONLY = {
    "share/doc/velloran/copyright": 0o644,
    "share/doc/velloran/changelog.Debian.gz": 0o644,
    "share/lintian/overrides/velloran": 0o644,
}


def build_package(folder):
    """Builds the .deb into `folder` with CPack; returns its path."""
    status, out, err = run(["cpack", "-G", "DEB", "--config",
                            os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", folder])
    if status != 0:
        raise AssertionError("cpack failed:\n" + out + err)
    debs = [f for f in os.listdir(folder) if f.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError("expected one .deb, found %s" % debs)
    return os.path.join(folder, debs[0])


def package_file(deb, path):
    """The bytes of the file `path` (as "./usr/...") in the package."""
    done = subprocess.run("dpkg-deb --fsys-tarfile '%s' | tar -xOf - '%s'" % (deb, path),
                          shell=True, capture_output=True)
    if done.returncode != 0:
        raise AssertionError("%s is not in the package: %s" % (path, done.stderr.decode()))
    return done.stdout


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velloran-install-")
        cls.root = os.path.join(cls.tmp, "dest")
        install("/usr", destdir=cls.root)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.usr, relative)

    def test_each_file_is_in_its_place_and_nothing_else(self):
        self.assertEqual(files_below(self.root), {os.path.join("usr", f) for f in EXPECTED})
        for relative, mode in EXPECTED.items():
            with self.subTest(file=relative):
                self.assertEqual(stat.S_IMODE(os.stat(self.path(relative)).st_mode), mode)

    def test_executable_is_the_program_built(self):
        with open(self.path("bin/velloran"), "rb") as installed, \
             open(os.path.join(BUILD_DIR, "velloran"), "rb") as built:
            self.assertEqual(installed.read(), built.read())
        status, out, _ = run([self.path("bin/velloran"), "--help"])
        self.assertEqual(status, 0)
        self.assertIn("--headless", out)

    def test_installed_program_loads_its_installed_desktop_module(self):
        module = os.path.realpath(self.path(MODULE))
        home = os.path.join(self.tmp, "home")
        # No display: the module is found and loaded, and says so by its
        # answer alone (a missing module would add a line of its own);
        # unconfigured, the program then ends at once.
        status, _, err = run([self.path("bin/velloran")], env=program_env(home))
        self.assertEqual(status, 2)
        self.assertTrue(err.startswith("velloran: no display to open; running without a window "
                                       "(as --headless).\n"), err)
        self.assertNotIn("velloran-desktop.so", err)
        # On Qt's offscreen platform the installed module is the one mapped.
        program = subprocess.Popen([self.path("bin/velloran")],
                                   env=program_env(home, QT_QPA_PLATFORM="offscreen"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            maps = ""
            end = time.monotonic() + 20
            while module not in maps and program.poll() is None and time.monotonic() < end:
                time.sleep(0.02)
                with open("/proc/%d/maps" % program.pid) as f:
                    maps = f.read()
            self.assertIn(module, maps)
            self.assertIn("libQt6Widgets", maps)
        finally:
            # Unconfigured, it shows its first-start wizard, which waits.
            program.send_signal(signal.SIGKILL)
            program.communicate()

    def test_installed_program_reads_the_store_through_its_installed_module(self):
        home = os.path.join(self.tmp, "store-home")
        calendar = os.path.join(home, ".local", "share", "velloran", "calendar")
        os.makedirs(calendar)
        with open(os.path.join(calendar, "one.ics"), "w") as out:
            out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:one\r\nDTSTART:20261214T090000Z\r\nSUMMARY:Planning\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n")
        status, out, err = run([self.path("bin/velloran"), "--status"], env=program_env(home))
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"Calendar .*: 1 event\b")
        self.assertNotIn("store module", out)

    def test_desktop_entry_passes_desktop_file_validate(self):
        tool = shutil.which("desktop-file-validate")
        self.assertIsNotNone(tool, "desktop-file-validate is installed by scripts/install-deps")
        entry = self.path("share/applications/velloran.desktop")
        status, out, err = run([tool, entry])
        self.assertEqual((status, out + err), (0, ""))

    def test_desktop_entry_starts_the_program(self):
        with open(self.path("share/applications/velloran.desktop")) as f:
            entry = f.read()
        self.assertEqual(unit_value(entry, "Exec"), "velloran")
        self.assertEqual(unit_value(entry, "Icon"), "velloran")
        self.assertEqual(unit_value(entry, "Type"), "Application")
        self.assertEqual(unit_value(entry, "Terminal"), "false")

    def test_icon_is_an_svg_in_the_hicolor_theme(self):
        root = ElementTree.parse(
            self.path("share/icons/hicolor/scalable/apps/velloran.svg")).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertTrue(root.get("viewBox"))

    def test_help_page_is_where_the_program_looks_for_it(self):
        # The program looks in ../share/velloran beside its executable.
        page = os.path.join(os.path.dirname(self.path("bin/velloran")), "..", "share",
                            "velloran", "velloran.html")
        with open(page) as installed, \
             open(os.path.join(SOURCE_DIR, "src", "gui", "help", "velloran.html")) as source:
            self.assertEqual(installed.read(), source.read())

    def test_help_page_links_lead_to_its_sections(self):
        with open(self.path("share/velloran/velloran.html")) as f:
            page = f.read()
        anchors = set(re.findall(r'id="([^"]+)"', page))
        for target in re.findall(r'href="#([^"]+)"', page):
            with self.subTest(link=target):
                self.assertIn(target, anchors)

    def test_unit_runs_the_installed_program_headless(self):
        with open(self.path("lib/systemd/user/velloran.service")) as f:
            unit = f.read()
        self.assertEqual(unit_value(unit, "ExecStart"), "/usr/bin/velloran --headless")
        self.assertEqual(unit_value(unit, "Restart"), "on-failure")
        self.assertEqual(unit_value(unit, "KillSignal"), "SIGTERM")
        self.assertEqual(unit_value(unit, "WantedBy"), "default.target")
        # Not configured yet (2) and a usage error (64) are not cured by a restart.
        self.assertEqual(set(unit_value(unit, "RestartPreventExitStatus").split()), {"2", "64"})

    def test_manual_page_is_the_one_written_and_formats_cleanly(self):
        with gzip.open(self.path("share/man/man1/velloran.1.gz"), "rt") as f:
            installed = f.read()
        with open(os.path.join(SOURCE_DIR, "data", "velloran.1")) as f:
            self.assertEqual(installed, f.read())
        groff = shutil.which("groff")
        if groff is not None:
            status, out, err = run([groff, "-man", "-ww", "-z", "-Tutf8",
                                    os.path.join(SOURCE_DIR, "data", "velloran.1")])
            self.assertEqual((status, out + err), (0, ""))

    def test_manual_page_names_every_option_and_setting(self):
        with open(os.path.join(SOURCE_DIR, "data", "velloran.1")) as f:
            page = f.read().replace("\\-", "-")
        _, usage, _ = run([self.path("bin/velloran"), "--help"])
        options = set(re.findall(r"^\s+(--[a-z-]+)", usage, re.M))
        self.assertTrue({"--headless", "--status", "--set", "--set-password"} <= options)
        names = set(re.findall(r"^  ([A-Z][A-Za-z0-9]+)\s", usage, re.M))
        self.assertIn("EarlyTime", names)
        for word in sorted(options | names):
            with self.subTest(word=word):
                self.assertIn(word, page)
        for section in ("OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS"):
            self.assertIn(".SH " + section, page)


class InstallPrefix(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velloran-prefix-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_prefix_moves_every_file_and_the_unit_follows(self):
        install("/opt/velloran", destdir=self.tmp)
        self.assertEqual(files_below(self.tmp),
                         {os.path.join("opt/velloran", f) for f in EXPECTED})
        with open(os.path.join(self.tmp, "opt/velloran/lib/systemd/user/velloran.service")) as f:
            self.assertEqual(unit_value(f.read(), "ExecStart"),
                             "/opt/velloran/bin/velloran --headless")

    def test_systemd_analyze_verifies_the_unit(self):
        tool = shutil.which("systemd-analyze")
        if tool is None:
            self.skipTest("systemd-analyze is not available")
        # Installed for real below a temporary prefix, so that the command
        # and the manual page the unit names exist.
        prefix = os.path.join(self.tmp, "usr")
        install(prefix)
        runtime = os.path.join(self.tmp, "run")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                   MANPATH=os.path.join(prefix, "share", "man"))
        status, out, err = run([tool, "--user", "verify",
                                os.path.join(prefix, "lib/systemd/user/velloran.service")],
                               env=env)
        # Warnings (an unknown key, a bad value) leave the status 0: any
        # output counts as a failure.
        self.assertEqual((status, out + err), (0, ""))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velloran-package-")
        cls.deb = build_package(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        _, out, _ = run(["dpkg-deb", "--field", self.deb, name])
        return out.strip()

    def test_contents_are_the_installed_files_and_the_package_documents_below_usr(self):
        status, out, err = run(["dpkg-deb", "--contents", self.deb])
        self.assertEqual(status, 0, err)
        modes = {line.split()[-1]: line.split()[0] for line in out.splitlines()
                 if not line.startswith("d")}
        self.assertEqual(set(modes), {"./usr/" + f for f in list(EXPECTED) + list(PACKAGE_ONLY)})
        self.assertEqual(modes["./usr/bin/velloran"], "-rwxr-xr-x")
        for relative in PACKAGE_ONLY:
            self.assertEqual(modes["./usr/" + relative], "-rw-r--r--", relative)
        owners = {line.split()[1] for line in out.splitlines()}
        self.assertEqual(owners, {"root/root"})

    def test_changelog_is_gzipped_without_name_or_time_and_opens_with_this_version(self):
        packed = package_file(self.deb, "./usr/share/doc/velloran/changelog.Debian.gz")
        # The gzip header: no file name flag (bit 3), no time (bytes 4 to 7).
        self.assertEqual(packed[:2], b"\x1f\x8b")
        self.assertFalse(packed[3] & 0x08, "the name of the file is left out")
        self.assertEqual(packed[4:8], b"\0\0\0\0", "the time is left out")
        text = gzip.decompress(packed).decode("utf-8")
        first = text.splitlines()[0]
        self.assertRegex(first, r"^velloran \(([^)]+)\) [a-z-]+; urgency=[a-z]+$")
        self.assertEqual(re.match(r"velloran \(([^)]+)\)", first).group(1), self.field("Version"))
        # Each entry ends with its maintainer line and an RFC 5322 date.
        self.assertRegex(text, r"\n -- [^<>]+ <[^<>@]+@[^<>]+>  "
                               r"[A-Z][a-z]{2}, \d{1,2} [A-Z][a-z]{2} \d{4} "
                               r"\d\d:\d\d:\d\d [+-]\d{4}\n$")

    def test_copyright_is_in_the_machine_readable_format_and_names_every_license(self):
        text = package_file(self.deb, "./usr/share/doc/velloran/copyright").decode("utf-8")
        with open(os.path.join(SOURCE_DIR, "data", "debian", "copyright")) as f:
            self.assertEqual(text, f.read())
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", p, re.M))
                      for p in text.strip().split("\n\n")]
        header = paragraphs[0]
        self.assertEqual(header.get("Format"),
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header.get("Upstream-Name"), "Velloran")
        files = [p for p in paragraphs[1:] if "Files" in p]
        self.assertTrue(files)
        self.assertEqual(files[0]["Files"], "*")
        defined = {p["License"] for p in paragraphs[1:] if "Files" not in p and "License" in p}
        for paragraph in files:
            self.assertTrue(paragraph.get("Copyright"), paragraph)
            self.assertIn(paragraph["License"], defined, "a License paragraph gives its text")

    def test_names_and_version(self):
        self.assertEqual(os.path.basename(self.deb),
                         "velloran_%s_%s.deb" % (self.field("Version"),
                                                 self.field("Architecture")))
        self.assertEqual(self.field("Package"), "velloran")
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(Velloran VERSION ([0-9.]+)", f.read()).group(1)
        # The program's version and the revision of its packaging.
        self.assertRegex(self.field("Version"), "^" + re.escape(version) + r"-[0-9]+$")

    def test_dependencies_come_from_the_libraries_the_program_links(self):
        depends = [d.strip().split()[0] for d in self.field("Depends").split(",")]
        # Qt's packages come from the desktop module, the others from the
        # executable too.
        for library in ("libc6", "libstdc++6", "libical3", "libgmime-3.0-0", "libssl3",
                        "libqt6widgets6", "libqt6gui6", "libqt6core6"):
            self.assertIn(library, depends)
        # Every icon is an SVG: the package of Qt's SVG plugins must come along.
        self.assertIn("libqt6svg6", depends)
        # Servers are verified against the system's trust store.
        recommends = [r.strip().split()[0] for r in self.field("Recommends").split(",")]
        self.assertIn("ca-certificates", recommends)

    def test_unit_in_the_package_runs_the_packaged_program(self):
        status, out, _ = run(
            "dpkg-deb --fsys-tarfile %s | tar -xOf - ./usr/lib/systemd/user/velloran.service"
            % self.deb, shell=True)
        self.assertEqual(status, 0)
        self.assertEqual(unit_value(out, "ExecStart"), "/usr/bin/velloran --headless")


class Lintian(unittest.TestCase):
    """Debian's package checker on the .deb: no error, and no warning that
    the package's overrides file does not list with its reason."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velloran-lintian-")
        cls.deb = build_package(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_lintian_finds_no_error_and_no_warning_left_unexplained(self):
        tool = shutil.which("lintian")
        self.assertIsNotNone(tool, "lintian is installed by scripts/install-deps")
        env = dict(os.environ, HOME=self.tmp, TMPDIR=self.tmp)
        status, out, err = run([tool, "--no-cfg", "--fail-on", "none", self.deb], env=env)
        self.assertEqual(status, 0, out + err)
        tags = [line for line in out.splitlines() if line[:2] in ("E:", "W:")]
        errors = [line for line in tags if line.startswith("E:")]
        self.assertEqual(errors, [], "\n" + out)
        self.assertEqual(tags, [], "warnings not in data/debian/lintian-overrides:\n" + out)

    def test_every_override_says_why(self):
        with open(os.path.join(SOURCE_DIR, "data", "debian", "lintian-overrides")) as f:
            text = f.read()
        lines = text.splitlines()
        # Overrides come in groups that a blank line ends, each opened by the
        # comment that gives the reason.
        for group in text.strip().split("\n\n"):
            group_lines = group.splitlines()
            for line in group_lines:
                if not line.startswith("#"):
                    with self.subTest(override=line):
                        self.assertTrue(group_lines[0].startswith("#"),
                                        "a comment above the override gives its reason")
        shipped = package_file(self.deb, "./usr/share/lintian/overrides/velloran").decode()
        self.assertEqual(shipped.splitlines(), lines)


if __name__ == "__main__":
    BUILD_DIR, SOURCE_DIR = sys.argv[1], sys.argv[2]
    MODULE = cache_value("CMAKE_INSTALL_LIBDIR") + "/velloran/velloran-desktop.so"
    EXPECTED[MODULE] = 0o644
    EXPECTED[cache_value("CMAKE_INSTALL_LIBDIR") + "/velloran/velloran-store.so"] = 0o644
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
