"""The platform tag a Linux wheel may carry for what its extension module
needs (PEP 600): manylinux_2_Y when it links only libraries every glibc
system has, at symbol versions no newer than glibc 2.Y and the C++ runtime
that comes with it; else None, and the wheel keeps the build's own tag
(linux_x86_64), which the package index refuses and which promises nothing
beyond the machine that built it.

Read by setup.py when it makes a wheel, and by the test suite, which holds
a built wheel's module to the tag it carries. Needs binutils' readelf (there
wherever g++ is); without it, no tag is claimed."""
import re
import shutil
import subprocess

# What a manylinux wheel may take from the system (the manylinux policies' list).
SYSTEM_LIBRARIES = frozenset({"libc.so.6", "libm.so.6", "libdl.so.2", "librt.so.1", "libpthread.so.0",
                              "libstdc++.so.6", "libgcc_s.so.1"})
OLDEST_GLIBC = 17  # manylinux2014's, the oldest the index's installers still serve

# The newest versions of the C++ runtime's symbols that every system of a
# glibc from 2.Y on has, by the oldest compiler of the policies' reference
# systems (CentOS 7's GCC 4.8, AlmaLinux 8's GCC 8, Ubuntu 20.04's GCC 9,
# RHEL 9's GCC 11); taken low where they differed.
CXX_RUNTIMES = (
    # (Y, GLIBCXX, CXXABI, GCC)
    (17, (3, 4, 19), (1, 3, 7), (4, 8, 0)),
    (28, (3, 4, 24), (1, 3, 11), (4, 8, 0)),
    (31, (3, 4, 26), (1, 3, 12), (4, 8, 0)),
    (34, (3, 4, 29), (1, 3, 13), (4, 8, 0)),
)


def needs(module):
    """The libraries `module` links and the newest version it needs of each
    kind of symbol ({"GLIBC": (2, 32), ...}); None without readelf."""
    readelf = shutil.which("readelf")
    if readelf is None:
        return None
    dynamic = subprocess.run([readelf, "--dynamic", str(module)], capture_output=True, text=True, check=True).stdout
    versions = subprocess.run([readelf, "--version-info", str(module)], capture_output=True, text=True,
                              check=True).stdout
    libraries = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))
    newest = {}
    for kind, number in re.findall(r"Name: (GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)", versions):
        version = tuple(int(part) for part in number.split("."))
        newest[kind] = max(newest.get(kind, version), version)
    return libraries, newest


def allows(glibc_minor, libraries, newest):
    """Whether manylinux_2_<glibc_minor> covers what a module needs."""
    if not libraries <= SYSTEM_LIBRARIES or newest.get("GLIBC", (2, 0)) > (2, glibc_minor):
        return False
    runtimes = [row for row in CXX_RUNTIMES if row[0] <= glibc_minor]
    if not runtimes:
        return False
    _, glibcxx, cxxabi, gcc = runtimes[-1]
    return (newest.get("GLIBCXX", ()) <= glibcxx and newest.get("CXXABI", ()) <= cxxabi
            and newest.get("GCC", ()) <= gcc)


def manylinux_tag(modules, architecture):
    """The oldest manylinux tag that covers every module, or None."""
    libraries, newest = set(), {}
    for module in modules:
        found = needs(module)
        if found is None:
            return None
        libraries |= found[0]
        for kind, version in found[1].items():
            newest[kind] = max(newest.get(kind, version), version)
    if "libc.so.6" not in libraries:
        return None  # not glibc (musl, or nothing to go by)
    least = max(OLDEST_GLIBC, newest.get("GLIBC", (2, 0))[1])
    for glibc_minor in sorted({least, *(row[0] for row in CXX_RUNTIMES if row[0] > least)}):
        if allows(glibc_minor, libraries, newest):
            return f"manylinux_2_{glibc_minor}_{architecture}"
    return None
