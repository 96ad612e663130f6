#!/usr/bin/env bash
# Builds Velto and runs every test: the layering check, the suite, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer with a short run of every fuzz target built in
# the same tree, and the tests that run work on several threads under ThreadSanitizer. Installs
# what it needs first.
#
# Three build trees, each built once, all with clang: plain (the product, the benchmarks, and the
# test programs labelled "plain", whose findings need an uninstrumented build: tight memory bounds,
# the allocator's own behaviour, the benchmarks' scenes; and the tests that run none of the tree's
# code, the scripts under Node and the layering check), sanitizers (the whole suite and the fuzz
# targets share one instrumented build of the libraries), and TSan (only the targets of the
# "threads" tests). A program runs plain only where that finds what the instrumented run cannot:
# the suite's other programs find the same under the sanitizers. clang compiles the unoptimised
# test files in about half the time g++ takes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh

# ccache shares objects between clones of the tree in other folders (CI builds a fresh clone).
# The test programs share a precompiled header: ccache reuses what was compiled with it only when
# it may ignore the header's definitions and the compilers' time macros. In its depend mode it
# takes the headers a file read from the compiler's dependency file instead of preprocessing the
# file a second time: with an empty cache on two cores the plain tree built in 699 s instead of
# 760 s (672 s without ccache).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=8G CCACHE_DEPEND=1 \
       CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
jobs="$(nproc)"
fuzz_seconds="${VELTO_FUZZ_SECONDS:-10}"
started=$SECONDS
stage() { echo "== $1 ($(( SECONDS - started )) s, $(df -h --output=avail . | tail -1 | tr -d ' ') free) =="; }
# Line tables only: traces and sanitizer reports keep their files and lines, and the three trees
# stay a few GB (with full debug info every test program carried some 180 MB of it, and the trees
# together outgrew a CI machine's disk).
debug_flags=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
             "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
             "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The sanitizer trees build at -O1, as the sanitizers' own documentation advises: unoptimised,
# every instrumented test program weighed some 250 MB (a third of it PIE relocations and
# redzoned constants), the ASan tree alone 25 GB, and a CI machine's disk ran out while linking
# it. At -O1 a program is some 70 MB and the suite runs faster; reports keep files and lines.
san_flags=("-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")

# Each test is a whole test program (a few run for minutes under the sanitizers on two cores):
# the timeouts are for a program that hangs, not for a slow one.
stage "layering"
python3 tools/check-layers.py

# A suite leaves the cores idle a good part of its time (waiting on the programs it starts and its
# servers), so each suite runs while the next tree builds at the lowest priority: the build takes
# the time the tests leave, and the tests keep the CPU they ask for. Once the suite is over, the
# build and everything it started go on at an ordinary priority: at the lowest, any other work on
# the same cores started from this command's session (a loop typed in the same terminal) would
# hold the build for good, since the kernel weighs priorities within a session.
run_in_background() { local log="$1"; shift; "$@" >"$log" 2>&1 & background=$!; }
# Gives a process, and then each process it has started, an ordinary priority (a process started
# after its parent was lifted has the parent's).
lift() {
  renice -n 0 -p "$1" >/dev/null 2>&1 || return 0
  local child
  for child in $(pgrep -P "$1"); do lift "$child"; done
}
# Runs a build command beside the suite whose process is given first, as above; a failed build
# ends the command. Sets suite_status to the suite's exit status.
build_beside() {
  local suite="$1" ended="" status=0
  shift
  nice -n 19 "$@" &
  local build=$!
  wait -n -p ended "$suite" "$build" || status=$?
  if [ "$ended" = "$suite" ]; then
    suite_status=$status
    lift "$build"
    wait "$build"
  else
    [ "$status" = 0 ] || exit "$status"
    suite_status=0
    wait "$suite" || suite_status=$?
  fi
}
# Whatever still runs in the background ends with the command.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

stage "build, then the plain programs while the sanitizer tree builds"
CC=clang-14 CXX=clang++-14 cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_TESTS_LABEL=plain \
  "${debug_flags[@]}" >/dev/null
cmake --build build -j "$jobs"
run_in_background build/ctest.log ctest --test-dir build -j "$jobs" --output-on-failure --timeout 1200
plain_suite=$background

# clang 14's LeakSanitizer learns where a thread's dynamic TLS blocks lie by intercepting
# __tls_get_addr, and for a block that begins 16 bytes past a page boundary it reads the block's
# bounds from a header that glibc 2.19 put there and later versions do not: it then scans a range
# made of whatever bytes lie there, and its tracer crashes ("Tracer caught signal 11", a fatal
# error of the tool, no leak found). ASan's allocator puts a block there once in some hundreds, so
# a process whose threads (Mesa's, the window's) hold many blocks crashes now and then, and a test
# whose allocations fall the same way every run crashes every time. The interception is
# turned off: the blocks are allocated by the dynamic linker, whose allocations the leak check
# takes as roots in any case. Mesa's rasteriser also runs on the calling thread in these runs,
# the same on every machine, whatever its cores.
san_env=(LP_NUM_THREADS=0
         ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
         LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
         UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
CC=clang-14 CXX=clang++-14 cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELTO_SANITIZE=ON -DVELTO_FUZZ=ON -DVELTO_BENCH=OFF "${san_flags[@]}" >/dev/null
build_beside "$plain_suite" cmake --build build-san -j "$jobs"
if [ "$suite_status" != 0 ]; then cat build/ctest.log; exit 1; fi
grep -E "tests passed|tests failed" build/ctest.log

# On CI the plain tree has served (its log stays): its room on the disk goes to the next trees.
if [ -n "${CI:-}" ]; then
  find build -mindepth 1 -maxdepth 1 ! -name '*.log' -exec rm -rf {} +
fi

stage "the suite under the sanitizers (ASan + UBSan), while the ThreadSanitizer tree builds"
run_in_background build-san/ctest.log \
  env "${san_env[@]}" ctest --test-dir build-san -j "$jobs" --output-on-failure --timeout 2400
san_suite=$background
CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITIZE_THREAD=ON -DVELTO_BENCH=OFF "${san_flags[@]}" >/dev/null
# The targets of the "threads" tests (their list is the same in every tree).
threaded_targets=$(ctest --test-dir build-san -L threads --show-only=json-v1 |
  python3 -c 'import json,sys,os; print(" ".join(sorted({os.path.basename(t["command"][0]) for t in json.load(sys.stdin)["tests"]})))')
build_beside "$san_suite" cmake --build build-tsan -j "$jobs" --target $threaded_targets
# Should LeakSanitizer's tracer still crash after a test has passed, that is the tool failing,
# not the test: only then are the failed tests run once more, and a second failure fails the
# stage.
if [ "$suite_status" != 0 ]; then
  cat build-san/ctest.log
  grep -q "LeakSanitizer has encountered a fatal error" build-san/ctest.log || exit 1
  echo "LeakSanitizer's tracer crashed: the failed tests run once more"
  env "${san_env[@]}" ctest --test-dir build-san --rerun-failed --output-on-failure --timeout 2400
else
  grep -E "tests passed|tests failed" build-san/ctest.log
fi

stage "fuzz targets: the committed corpus, then ${fuzz_seconds}s each, ${jobs} at a time"
export LP_NUM_THREADS=0
# One target: prints its lines into build-san/NAME.result, its tool output into NAME(.replay).log.
fuzz_target() {
  local target="$1" name corpus seeds=()
  name="$(basename "$target")"
  corpus="build-san/corpus/$name"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  exec >"build-san/$name.result"
  # Every committed input (the seeds and each crash ever found) runs once first, so that a crash
  # that comes back fails the command whatever the timed run below happens to reach.
  if [ ${#seeds[@]} -gt 0 ]; then
    ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0" LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$target" -runs=0 "${seeds[@]}" 2>"build-san/$name.replay.log" ||
      { echo "$name: a committed input fails:"; tail -50 "build-san/$name.replay.log"; return 1; }
    echo "$name: $(find "fuzz/corpus/$name" -type f | wc -l) committed inputs replayed, clean"
  fi
  ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0" LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    "$corpus" "${seeds[@]}" 2>"build-san/$name.log" ||
    { echo "$name: the timed run failed:"; tail -50 "build-san/$name.log"; return 1; }
  echo "$name: $(grep -E '^stat::number_of_executed_units' "build-san/$name.log" | awk '{print $2}') runs, clean"
}
# Each target runs on one thread: as many at once as there are cores.
rm -f build-san/*_fuzz.failed build-san/*_fuzz.result
for target in build-san/fuzz/*_fuzz; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  # A target whose run fails is marked failed here.
  { fuzz_target "$target" || touch "build-san/$(basename "$target").failed"; } &
done
wait
cat build-san/*_fuzz.result
if compgen -G "build-san/*_fuzz.failed" >/dev/null; then
  echo "fuzz targets failed: $(cd build-san && ls *_fuzz.failed | sed 's/\.failed$//' | tr '\n' ' ')"
  exit 1
fi

# On CI the sanitizer tree has served: its programs are large (instrumented, some 70 MB each).
# Its logs stay.
if [ -n "${CI:-}" ]; then
  find build-san -mindepth 1 -maxdepth 1 ! -name '*.log' -exec rm -rf {} +
fi

stage "ThreadSanitizer: the tests that run work on several threads"
unset LP_NUM_THREADS
# JavaScriptCore's own threads (JIT workers, concurrent GC, parallel markers) come from an
# uninstrumented library: TSan cannot see how they synchronise, so under it the engine works on
# the calling thread.
JSC_useJIT=false JSC_useConcurrentGC=false JSC_numberOfGCMarkers=1 \
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
  ctest --test-dir build-tsan -L threads -j "$jobs" --output-on-failure --timeout 2400

stage "done"
# The suites' own closing lines again, last, for whoever reads the log: the plain programs, then
# the whole suite under the sanitizers.
grep -E "tests passed|tests failed" build/ctest.log | tail -1
grep -E "tests passed|tests failed" build-san/ctest.log | tail -1
