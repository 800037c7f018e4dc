"""A built wheel's platform tag against what its extension modules need, as
objdump reads them: a manylinux_2_Y tag only where the policy of
python/wheel_platform.py allows every module's libraries and symbol
versions under it, and the build's linux_ARCH tag only where no manylinux
tag would.
    python check_wheel_tag.py WHEEL UNPACKED_WHEEL SOURCE_DIR"""
import pathlib
import re
import subprocess
import sys

wheel, unpacked, source = (pathlib.Path(argument) for argument in sys.argv[1:4])
sys.path.insert(0, str(source / "python"))
import wheel_platform  # noqa: E402

platform = wheel.stem.split("-")[-1]
wheel_file = next(unpacked.glob("*.dist-info/WHEEL")).read_text()
declared = {line.split("-")[-1] for line in re.findall(r"^Tag: (\S+)$", wheel_file, re.MULTILINE)}
assert declared == {platform}, f"the WHEEL file's tags {declared} are not the file name's {platform}"

libraries, newest = set(), {}
modules = sorted(unpacked.rglob("*.so"))
assert modules, "the wheel holds no extension module"
for module in modules:
    said = subprocess.run(["objdump", "-p", str(module)], capture_output=True, text=True, check=True).stdout
    libraries |= set(re.findall(r"^\s+NEEDED\s+(\S+)$", said, re.MULTILINE))
    for kind, number in re.findall(r"\s(GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)$", said, re.MULTILINE):
        version = tuple(int(part) for part in number.split("."))
        newest[kind] = max(newest.get(kind, version), version)
needs = f"libraries {sorted(libraries)}, newest versions {newest}"

tagged = re.fullmatch(r"manylinux_2_(\d+)_(\w+)", platform)
if tagged:
    glibc_minor = int(tagged.group(1))
    # What PEP 600 says outright, checked here apart from the policy's code.
    assert libraries <= wheel_platform.SYSTEM_LIBRARIES, f"{platform} with {needs}"
    assert newest.get("GLIBC", (2, 0)) <= (2, glibc_minor), f"{platform} with {needs}"
    assert wheel_platform.allows(glibc_minor, libraries, newest), f"{platform} does not cover {needs}"
else:
    assert platform.startswith("linux_"), f"unexpected platform tag {platform}"
    assert wheel_platform.manylinux_tag(modules, platform[len("linux_"):]) is None, \
        f"{platform}, where a manylinux tag covers {needs}"
print(f"{wheel.name}: {platform} covers {needs}")
