#!/usr/bin/env bash
# Installs what is missing, builds the shell and runs every test: the whole suite on the
# normal build, then the unit tests again on a build with AddressSanitizer and UBSan, and the
# fuzz targets for a bounded time on a clang build (scripts/fuzz.sh).
# Exits non-zero when a build or any test fails.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORLITH_BUILD_DIR:-$repo/build}
sanitize_build=${ORLITH_SANITIZE_BUILD_DIR:-$repo/build-sanitize}
jobs=$(nproc)

bash "$repo/scripts/deps.sh"

# The official MCP client SDK of the control tests, pinned by tests/mcp/package-lock.json.
echo "== MCP client (npm ci)"
npm ci --prefix "$repo/tests/mcp" --no-audit --no-fund --loglevel=error

# The control server's ports are fixed: keep the kernel from handing them to outgoing
# connections of other tests while they run (needs root; harmless to skip otherwise).
reserved=/proc/sys/net/ipv4/ip_local_reserved_ports
if [ "$(id -u)" -eq 0 ] && [ -w "$reserved" ]; then
  current=$(cat "$reserved")
  case ",$current," in
    *,47615-47634,*) ;;
    *) echo "${current:+$current,}47615-47634" >"$reserved" 2>/dev/null \
         || echo "test.sh: could not reserve the control ports 47615-47634" >&2 ;;
  esac
fi

echo "== build ($build)"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" || { echo "test.sh: build failed" >&2; exit 1; }

echo "== sanitizer build ($sanitize_build)"
cmake -S "$repo" -B "$sanitize_build" -DCMAKE_BUILD_TYPE=Debug -DORLITH_SANITIZE=ON -DORLITH_BENCH=OFF
cmake --build "$sanitize_build" -j "$jobs" --target unit_tests orlith url_parse \
  || { echo "test.sh: sanitizer build failed" >&2; exit 1; }

# E2E tests each have their own display, bus and folders, so everything may run in parallel.
ctest_args=(--output-on-failure --no-tests=error -j "$jobs" --timeout 600)
failed=()

echo "== unit tests with sanitizers"
# UBSan only reports by default; make a report fail the test. The suppressions name only what
# the uninstrumented system libraries trip over (tests/ubsan.supp says why).
ubsan_options=print_stacktrace=1:halt_on_error=1:suppressions=$repo/tests/ubsan.supp
UBSAN_OPTIONS=$ubsan_options \
  ctest --test-dir "$sanitize_build" -L unit "${ctest_args[@]}" || failed+=("sanitizer unit tests")

# The suite windows open, move and close windows while their handlers run: the shell built
# with sanitizers goes through that test too. Leaks are not reported: GTK and WebKit keep what
# they allocate for the life of the process.
echo "== suite windows end to end with sanitizers"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=$ubsan_options \
  ctest --test-dir "$sanitize_build" -R '^e2e_windows_suite$' "${ctest_args[@]}" || failed+=("sanitizer suite windows")

echo "== fuzzing"
bash "$repo/scripts/fuzz.sh" || failed+=("fuzzing")

# The whole suite runs last so that its summary closes the output.
echo "== all tests"
ctest --test-dir "$build" "${ctest_args[@]}" || failed+=("tests")

if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed[*]}" >&2
  exit 1
fi
