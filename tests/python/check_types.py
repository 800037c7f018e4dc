"""The package's types, checked by Debian's mypy (python3-mypy):
- the package's source against the stub of its extension module;
- typed_use.py, a script that uses every function on every kind of buffer,
  against the package as installed (its py.typed and stub);
- the stub against the extension module itself (stubtest).
Run with the Python of the environment the package is installed in:
    ENV/bin/python check_types.py SOURCE_DIR WORK_DIR
Exits 77 (ctest's skip) where mypy is not installed."""

import os
import subprocess
import sys

SKIP = 77


def main():
    source_dir, work_dir = sys.argv[1:3]
    try:
        import mypy  # noqa: F401
    except ImportError:
        print("check_types.py: mypy is not installed (Debian's python3-mypy); the types are not checked")
        return SKIP
    here = os.path.dirname(os.path.abspath(__file__))
    mypy_command = [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                    os.path.join(work_dir, "mypy-cache")]
    checks = [
        (mypy_command + ["-p", "ringpack"], os.path.join(source_dir, "python", "src")),
        (mypy_command + [os.path.join(here, "typed_use.py")], work_dir),
        ([sys.executable, "-m", "mypy.stubtest", "ringpack._ringpack"], work_dir),
    ]
    failed = False
    for command, folder in checks:
        run = subprocess.run(command, cwd=folder, capture_output=True, text=True)
        print(" ".join(command[1:]), f"(in {folder}):", "ok" if run.returncode == 0 else "FAILED")
        if run.returncode != 0:
            print(run.stdout, run.stderr, sep="")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
