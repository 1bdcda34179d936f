#!/usr/bin/env bash
# Installs what is missing, checks the format, builds and runs every test. Exit code is ctest's, or 1
# when a file of the project is not formatted as .clang-format says (the tests run all the same).
#   scripts/test.sh              format check, RelWithDebInfo build, every test (what CI runs)
#   scripts/test.sh --sanitize   Debug builds with AddressSanitizer + UndefinedBehaviorSanitizer
#                                (every test) and ThreadSanitizer (the concurrency tests), each in
#                                its own build folder
#   scripts/test.sh --sanitize-clang
#                                the AddressSanitizer + UndefinedBehaviorSanitizer run built with
#                                clang 14 instead of GCC (build folder asan-clang): clang defines
#                                neither of GCC's sanitizer macros, which the code must not rely on
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup-deps.sh" || exit 1

# Widget tests draw off screen; tests labelled "gl" need a real OpenGL context, which the
# invisible X server (with Mesa and GLX) around the whole run provides; they pick the xcb
# platform and the software renderer themselves.
export QT_QPA_PLATFORM=offscreen
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX")
jobs=$(nproc)

if [ "${1:-}" != "--sanitize" ] && [ "${1:-}" != "--sanitize-clang" ]; then
  format=0
  "$root/scripts/check-format.sh" || format=1
  dir=$("$root/scripts/build.sh" RelWithDebInfo) || exit 1
  "${xvfb[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 || exit
  exit $format
fi

status=0
echo "test.sh: AddressSanitizer + UndefinedBehaviorSanitizer, every test" >&2
# The instrumented builds are optimised lightly (-O1, as the sanitizers' authors advise): at -O0
# the geometry of the collision-body tests (Eigen, Boost.Geometry) ran for more than an hour.
sanitizer_flags="-O1 -g1"
asan_dir=asan
if [ "$1" = "--sanitize-clang" ]; then
  export CC=clang-14 CXX=clang++-14
  asan_dir=asan-clang
fi
asan=$("$root/scripts/build.sh" Debug --dir "$asan_dir" -- \
  -DRIGWRIGHT_SANITIZE=address,undefined -DRIGWRIGHT_BUILD_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_DEBUG=$sanitizer_flags") || exit 1
# OpenCASCADE 7.6 releases an array made with new[] through plain delete inside its own
# IntCurvesFace_ShapeIntersector; that mismatch is not ours to mend.
# GCC 12's sanitizer runtime takes a dynamic TLS block that happens to start 16 bytes past a page
# boundary for one with the header of glibc before 2.25, and its leak check then reads a range
# that is no memory and dies ("Tracer caught signal 11") after every test passed; without the
# interception, memory that only a dynamic TLS block points to would be reported, never hidden.
asan_options=abort_on_error=0:alloc_dealloc_mismatch=0:intercept_tls_get_addr=0
# Starting an instrumented program costs more than most tests, so each program runs whole (in
# shards of a few dozen tests) rather than once per test as ctest would.
# An instrumented editor test program grows to nearly 3 GB, and each of its mesh and STEP helper
# processes (one per processor it may use; the runner gives each program a share of the
# processors) to some 400 MB; more of them at once than memory holds are killed by the kernel.
# One per 5 GB available, at most one per core.
available_gb=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
sanitizer_jobs=$((available_gb / 5))
[ "$sanitizer_jobs" -ge 1 ] || sanitizer_jobs=1
[ "$sanitizer_jobs" -le "$jobs" ] || sanitizer_jobs=$jobs
programs=("$root/scripts/run_test_programs.py" "$asan" -j "$sanitizer_jobs")
UBSAN_OPTIONS=print_stacktrace=1 "${xvfb[@]}" "${programs[@]}" -LE gl \
  --env "ASAN_OPTIONS=detect_leaks=1:$asan_options" || status=1
# The OpenGL tests load Mesa, X and the session bus, which keep allocations for the life of the
# process that the leak checker cannot attribute; they run with every check but that one.
UBSAN_OPTIONS=print_stacktrace=1 "${xvfb[@]}" "${programs[@]}" -L gl \
  --env "ASAN_OPTIONS=detect_leaks=0:$asan_options" || status=1

if [ "$1" = "--sanitize-clang" ]; then
  if [ $status -eq 0 ]; then echo "test.sh: clang sanitizer run clean" >&2; else echo "test.sh: clang sanitizer run FAILED" >&2; fi
  exit $status
fi

echo "test.sh: ThreadSanitizer, the concurrency tests" >&2
tsan_programs=()
for area in "$root"/tests/rm/*/; do
  tsan_programs+=("rm_$(basename "$area")_tests")
done
# The core library's rays and contact probes against parts are queried from several threads.
tsan_programs+=(tamsor_seam_tests)
tsan_targets=()
for name in "${tsan_programs[@]}"; do
  tsan_targets+=(--target "$name")
done
tsan=$("$root/scripts/build.sh" Debug --dir tsan "${tsan_targets[@]}" -- \
  -DRIGWRIGHT_SANITIZE=thread -DRIGWRIGHT_BUILD_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_DEBUG=$sanitizer_flags") || exit 1
# Tests that start threads carry it in their names.
filter='*Thread*:*thread*:*oncurren*:*Race*:*race*:*ProgressReporter*'
for name in "${tsan_programs[@]}"; do
  program="$tsan/tests/$name"
  [ -x "$program" ] || continue
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$program" --gtest_filter="$filter" \
    --gtest_brief=1 || status=1
done
if [ $status -eq 0 ]; then echo "test.sh: sanitizer runs clean" >&2; else echo "test.sh: sanitizer runs FAILED" >&2; fi
exit $status
