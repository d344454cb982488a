#!/usr/bin/env bash
# Builds the tool and all its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) in build/sanitize and runs the whole suite there, installing what is missing
# first when run as root. Any finding fails the run.
#
# Further arguments go to the configure step, so that a program that only a sanitized
# clang build has (a fuzzing target, say) can be switched on here and run by the same
# ctest line:  bash scripts/test-sanitizers.sh -DSOME_OPTION=ON
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}" clang libclang-rt-14-dev libgtest-dev

# A finding ends a program with a status of its own, so that a case that expects the
# tool's exit status 1 cannot take a finding for the tool's failure report. Memory
# requests that cannot be met give a null pointer, as without the sanitizer, so that
# the tool reports them itself.
export ASAN_OPTIONS="exitcode=86:allocator_may_return_null=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="exitcode=87:halt_on_error=1:print_stacktrace=1"
# Read by the end-to-end cases that cannot run with the sanitizers' shadow memory.
export RTFLINES_SANITIZED=1

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DRTFLINES_SANITIZE=address,undefined "$@" >/dev/null
cmake --build build/sanitize -j"$(nproc)"
ctest --test-dir build/sanitize -j"$(nproc)" --output-on-failure --timeout 300
