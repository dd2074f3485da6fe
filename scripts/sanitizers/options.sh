# Sourced by the fuzz and sanitizer runs: how the sanitizers report and stop.
# halt_on_error makes the one recoverable check (null) stop the process too,
# unless ubsan.supp names the frame.
# The symbolizer is named because the suppressions match function names, and
# llvm-14 (unlike the unversioned llvm package) puts none on the PATH.
supp=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
symbolizer=external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}:$symbolizer
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp}:$symbolizer
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp:print_suppressions=0}
unset supp symbolizer
