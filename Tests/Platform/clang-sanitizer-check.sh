#!/usr/bin/env bash
# Checks that clang builds take the sanitizer paths g++ builds take:
#   1. the memory pool compiled with clang -fsanitize=address poisons its
#      free blocks (it calls the AddressSanitizer interface);
#   2. the lock-free stack's intended race, built with clang
#      -fsanitize=thread, runs without a report under Tests/tsan.supp.
# Usage: clang-sanitizer-check.sh CLANGXX SOURCE_DIR WORK_DIR
set -euo pipefail
cxx=$1 src=$2 work=$3
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -mcx16 -I"$src/Sources")

"$cxx" "${flags[@]}" -fsanitize=address -c "$src/Sources/Core/Base/CMemoryPool.cpp" -o "$work/CMemoryPool-asan.o"
# grep reads nm's whole listing: with -q it could stop early and, under
# pipefail, nm's broken pipe would read as a missing symbol.
if ! nm "$work/CMemoryPool-asan.o" | grep '__asan_address_is_poisoned' >/dev/null; then
  echo "FAIL: the pool built by clang with AddressSanitizer does not poison its blocks" >&2
  exit 1
fi

"$cxx" "${flags[@]}" -fsanitize=thread "$src/Tests/Platform/LockFreeStackRace.cc" -o "$work/LockFreeStackRace-tsan"
if ! TSAN_OPTIONS="suppressions=$src/Tests/tsan.supp halt_on_error=1 exitcode=66" "$work/LockFreeStackRace-tsan"; then
  echo "FAIL: ThreadSanitizer reported the lock-free stack under the project's suppressions" >&2
  exit 1
fi
echo "clang sanitizer paths: ok"
