#!/usr/bin/env bash
# Builds the program and its tests under the sanitizers and runs the tests there:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer (+ LeakSanitizer): every test
#   build-tsan  ThreadSanitizer: the tests that start the reader, writer or loop-send threads,
#               several times over, since races depend on timing
#
#   scripts/sanitizers.sh              both
#   scripts/sanitizers.sh asan|tsan    one of them
#
# Environment:
#   TSAN_RUNS=5         how many times the thread tests run under ThreadSanitizer
#   JOBS=2              parallel compile jobs
#   NO_SUPPRESSIONS=1   ignore tests/sanitizers/*.supp, to review every report, Qt's too
#
# Qt's libraries are not instrumented, so a few reports come from inside Qt or its
# offscreen platform plugin; tests/sanitizers/ suppresses exactly those. A report in which
# our code makes the access or the leaked allocation is never suppressed: it is fixed.
#
# ASan, LSan and TSan reports are written to <build dir>/sanitizer-logs/, which also
# catches reports from child processes (the tests that run the real program) whose exit
# status a test might not look at. UBSan reports go to the test's standard error (its
# runtime ignores log_path next to ASan) and end the process with a failure status.
# The script fails if a test fails or any report was written.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
supp=$root/tests/sanitizers
jobs=${JOBS:-2}
runs=${TSAN_RUNS:-5}
what=${1:-all}
tsan_tests='^(tst_logsave|tst_savelog|tst_capturefile|tst_capture|tst_serialport|tst_controllines|tst_windowlines|tst_readerthread|tst_writerthread|tst_portsession|tst_followups|tst_connection|tst_transmit|tst_writes|tst_menus|tst_quicksend|tst_portreopen|tst_reopen|tst_netport|tst_netsession|tst_netwindow|tst_autoresponder|tst_pacedwrites|tst_autoresponsewindow|tst_find|tst_terminal|tst_plot|tst_lineview|tst_textdecoding)$'

case $what in
  all|asan|tsan) ;;
  *) echo "usage: $0 [all|asan|tsan]" >&2; exit 2 ;;
esac

suppress() {   # suppress <file>: the option text, or nothing when switched off
  if [ -z "${NO_SUPPRESSIONS:-}" ]; then
    echo ":suppressions=$supp/$1"
  fi
}

build() {   # build <dir> <sanitizer flags>
  local dir=$1 flags=$2
  # -O1 keeps the stacks readable.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEROLITH_BENCHMARKS=OFF \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

# Prints the reports left in <dir>/sanitizer-logs and fails if there are any.
check_logs() {
  local logs=$1
  shopt -s nullglob
  local files=("$logs"/*)
  shopt -u nullglob
  if [ ${#files[@]} -eq 0 ]; then
    return 0
  fi
  echo "=== sanitizer reports in $logs ===" >&2
  for f in "${files[@]}"; do
    echo "--- $f" >&2
    cat "$f" >&2
  done
  return 1
}

status=0

if [ "$what" = all ] || [ "$what" = asan ]; then
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  build build-asan "$flags"
  logs=$root/build-asan/sanitizer-logs
  rm -rf "$logs" && mkdir -p "$logs"
  # Qt is built without frame pointers: only the slow unwinder sees past its frames down
  # to ours, and the suppressions name Qt functions below the allocation.
  export ASAN_OPTIONS="log_path=$logs/asan:fast_unwind_on_malloc=0:malloc_context_size=40:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_leaks=1"
  export LSAN_OPTIONS="print_suppressions=0$(suppress lsan.supp)"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  unset TSAN_OPTIONS
  echo "=== ASan+UBSan: whole test suite ==="
  ctest --test-dir build-asan --output-on-failure || status=1
  check_logs "$logs" || status=1
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

if [ "$what" = all ] || [ "$what" = tsan ]; then
  build build-tsan "-fsanitize=thread"
  logs=$root/build-tsan/sanitizer-logs
  rm -rf "$logs" && mkdir -p "$logs"
  # The longest history, so that the earlier access of a report still has its stack, which
  # both telling what raced and the suppressions need.
  export TSAN_OPTIONS="log_path=$logs/tsan:history_size=7:second_deadlock_stack=1:halt_on_error=0$(suppress tsan.supp)"
  for i in $(seq 1 "$runs"); do
    echo "=== TSan: thread tests, run $i of $runs ==="
    ctest --test-dir build-tsan --output-on-failure -R "$tsan_tests" || status=1
  done
  check_logs "$logs" || status=1
  unset TSAN_OPTIONS
fi

if [ $status -eq 0 ]; then
  echo "=== sanitizers: clean ==="
else
  echo "=== sanitizers: FAILED (see above) ===" >&2
fi
exit $status
