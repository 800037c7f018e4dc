# The extension module: the codec's own C++ sources built into the module
# itself, so that nothing else needs installing, and a thin layer on the C
# API (src/ringpack/_ringpack.cpp), which sees only the public header.
#
# In a checkout the codec is read where it lives (../include, ../lib,
# ../LICENSE): the repository holds one copy. An sdist carries copies made
# when the sdist is made (codec/include, codec/lib, LICENSE), so that it
# builds on its own.
import pathlib
import re
import shutil
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

try:  # setuptools' own from 70.1 on, the wheel package's before
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    from wheel.bdist_wheel import bdist_wheel

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
from wheel_platform import manylinux_tag  # noqa: E402  (beside this file, in a checkout and in the sdist)

BUNDLED = "codec"  # the sdist's copy of the codec
in_sdist = (here / BUNDLED).is_dir()
# Relative to this folder, as setuptools takes sources.
codec = BUNDLED if in_sdist else ".."
# setuptools finds LICENSE beside this file (in an sdist) by itself; a
# checkout's install names the license in its metadata only.
license_file = "LICENSE" if in_sdist else "../LICENSE"

header = (here / codec / "include" / "ringpack.h").read_text()
version = ".".join(re.search(rf"#define RINGPACK_VERSION_{part} (\d+)", header).group(1)
                   for part in ("MAJOR", "MINOR", "PATCH"))
codec_sources = sorted(f"{codec}/lib/{path.name}" for path in (here / codec / "lib").glob("*.cpp"))


class BuildWithTheCompilersFlags(build_ext):
    """C++20, optimised, the module's own symbols hidden, in each compiler's spelling."""

    FLAGS = {
        "msvc": ["/std:c++20", "/O2", "/EHsc", "/W3"],
        "unix": ["-std=c++20", "-O2", "-g0", "-fvisibility=hidden", "-Wall", "-Wextra", "-Wpedantic"],
    }

    def build_extensions(self):
        flags = self.FLAGS.get(self.compiler.compiler_type, self.FLAGS["unix"])
        for extension in self.extensions:
            extension.extra_compile_args = flags
        super().build_extensions()


class WheelTaggedForWhatItLinks(bdist_wheel):
    """A Linux wheel tagged manylinux_2_Y where the module it built allows it
    (wheel_platform.py), else with the build's own linux_ARCH tag."""

    def get_tag(self):
        python, abi, platform = super().get_tag()
        if platform.startswith("linux_"):
            modules = self.get_finalized_command("build_ext").get_outputs()
            platform = manylinux_tag(modules, platform[len("linux_"):]) or platform
        return python, abi, platform


class SdistWithTheCodec(sdist):
    """An sdist that builds on its own: the codec's header and sources and the
    project's license copied in, in the place setup.py looks for them."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, [name for name in files if not name.startswith("../")])
        root = pathlib.Path(base_dir)
        copies = {here / codec / "include" / "ringpack.h": root / BUNDLED / "include" / "ringpack.h",
                  here / license_file: root / "LICENSE", here / "wheel_platform.py": root / "wheel_platform.py"}
        for source in sorted((here / codec / "lib").iterdir()):
            if source.suffix in (".cpp", ".hpp"):
                copies[source] = root / BUNDLED / "lib" / source.name
        for source, target in copies.items():
            target.parent.mkdir(parents=True, exist_ok=True)
            if target.exists():
                target.unlink()  # a hard link to the checkout's file, made by the step above
            shutil.copyfile(source, target)
        # The sdist's list of its own files names the copies, not the checkout's.
        listed = root / "src" / "ringpack.egg-info" / "SOURCES.txt"
        names = [line for line in listed.read_text().splitlines() if not line.startswith("../")]
        names += [target.relative_to(root).as_posix() for target in copies.values()]
        listed.unlink()
        listed.write_text("".join(f"{name}\n" for name in sorted(set(names))))


setup(
    version=version,
    cmdclass={"build_ext": BuildWithTheCompilersFlags, "sdist": SdistWithTheCodec,
              "bdist_wheel": WheelTaggedForWhatItLinks},
    ext_modules=[
        Extension(
            "ringpack._ringpack",
            sources=["src/ringpack/_ringpack.cpp", *codec_sources],
            include_dirs=[f"{codec}/include"],
            language="c++",
        )
    ],
)
