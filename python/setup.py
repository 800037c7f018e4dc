# The extension module: the codec's own C++ sources (../lib) built into the
# module itself, so that nothing else needs installing, and a thin layer on
# the C API (src/ringpack/_ringpack.cpp).
import pathlib
import re

from setuptools import Extension, setup

here = pathlib.Path(__file__).resolve().parent
project = here.parent
header = (project / "include" / "ringpack.h").read_text()
version = ".".join(re.search(rf"#define RINGPACK_VERSION_{part} (\d+)", header).group(1)
                   for part in ("MAJOR", "MINOR", "PATCH"))

# Relative to this folder, as setuptools takes sources.
codec = sorted(f"../lib/{path.name}" for path in (project / "lib").glob("*.cpp"))

setup(
    version=version,
    ext_modules=[
        Extension(
            "ringpack._ringpack",
            sources=["src/ringpack/_ringpack.cpp", *codec],
            include_dirs=["../include", "../lib"],
            language="c++",
            extra_compile_args=["-std=c++20", "-O2", "-fvisibility=hidden", "-Wall", "-Wextra"],
        )
    ],
)
