# Sourced by the test scripts: configures, builds and tests one preset of
# CMakePresets.json (its configure, build and test presets share the name); further
# arguments go to the configure step.
#   run_suite NAME [-DOPTION=VALUE...]
run_suite() {
  local preset="$1"
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}
