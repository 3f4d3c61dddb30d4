#!/usr/bin/env bash
# Prints the programs (one target name a line) that the tests labelled "unit" of a built and
# configured build folder run: the sanitizer build builds these alone, not every target.
# A unit test that runs a script or a system program needs no target and is not named.
#
# Usage: unit-test-programs.sh BUILD_DIR
set -euo pipefail

dir=${1:?usage: unit-test-programs.sh BUILD_DIR}
bin=$(cd "$dir" && pwd)/bin
ctest --test-dir "$dir" -L unit --show-only=json-v1 | python3 -c '
import json, os, sys
bin_dir = sys.argv[1]
names = set()
for test in json.load(sys.stdin)["tests"]:
    program = test.get("command", [""])[0]
    if os.path.dirname(program) == bin_dir:
        names.add(os.path.basename(program))
if not names:
    sys.exit("unit-test-programs: no unit test runs a program of " + bin_dir)
print("\n".join(sorted(names)))
' "$bin"
