# SPDX-License-Identifier: MIT
"""Builds the Python module kestrelon: `pip install .` in this folder (offline, with Debian's python3-setuptools
and python3-wheel; pip's build isolation is not used, as there is no pyproject.toml asking for it).

From the project's source tree, the build also builds libkestrelon (CMake, its release settings, that one target)
and puts a copy of it beside the module, so that the installed module needs nothing else. With
KESTRELON_SYSTEM_LIBRARY=1 (the Debian package python3-kestrelon) it does not: the module then loads
libkestrelon.so.0 from the system (the libkestrelon0 package).
"""

import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SYSTEM_LIBRARY = os.environ.get("KESTRELON_SYSTEM_LIBRARY") == "1"


def version() -> str:
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.strip().startswith("VERSION "):
                return line.split()[1]
    raise SystemExit("setup.py: no VERSION in the project's CMakeLists.txt")


class BuildWithLibrary(build_py):
    def run(self) -> None:
        super().run()
        if SYSTEM_LIBRARY:
            return
        build = os.path.join(ROOT, "build", "python-lib")
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               "-DKESTRELON_UI=OFF", "-DKESTRELON_TESTS=OFF", "-DKESTRELON_BENCH=OFF"]
                              + (["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []))
        subprocess.check_call(["cmake", "--build", build, "--target", "kestrelon_shared"])
        shutil.copy(os.path.join(build, "lib", "libkestrelon.so.0"), os.path.join(self.build_lib, "kestrelon"))


class BinaryDistribution(Distribution):
    """A wheel with the library in it is for this platform alone."""

    def has_ext_modules(self) -> bool:
        return not SYSTEM_LIBRARY


setup(
    name="kestrelon",
    version=version(),
    description="Cyrillic text: encoding detection, conversion and mojibake repair (libkestrelon)",
    long_description=__doc__,
    license="see the project's copyright file",
    python_requires=">=3.9",
    packages=["kestrelon"],
    package_data={"kestrelon": ["py.typed", "*.pyi"]},
    cmdclass={"build_py": BuildWithLibrary},
    distclass=BinaryDistribution,
    zip_safe=False,
)
