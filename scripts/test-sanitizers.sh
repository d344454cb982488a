#!/usr/bin/env bash
# Builds the tool and all its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) in build/sanitize and runs the whole suite there (the preset "sanitize"),
# installing what is missing first when run as root. Any finding fails the run.
#
# Further arguments go to the configure step, so that a program that only a sanitized
# clang build has (a fuzzing target, say) can be switched on here and run by the same
# ctest line:  bash scripts/test-sanitizers.sh -DSOME_OPTION=ON
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}" clang libclang-rt-14-dev libgtest-dev

# The preset's environment gives each finding an exit status of its own (86, 87), so that
# a case that expects the tool's exit status 1 cannot take a finding for the tool's
# failure report; memory requests that cannot be met give a null pointer, as without the
# sanitizer, so that the tool reports them itself; and RTFLINES_SANITIZED tells the
# end-to-end cases that cannot run with the sanitizers' shadow memory.
. scripts/suite.sh
run_suite sanitize "$@"
