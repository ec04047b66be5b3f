# SPDX-License-Identifier: MIT
# The module from the source tree over the library of the build under test: tests/lib/CMakeLists.txt sets
# KESTRELON_LIBRARY to it and puts lib/python first on the path.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "lib", "python"))
