// Linked into the test programs that load Debian's OpenNI runtime.
// Under the address sanitizer, the runtime's own faults are excused in this
// process: it frees with the wrong call for the allocation (new and free,
// mismatched delete sizes), and it keeps what its context set-up allocates
// after the context is released. Only allocations made inside xnInit are
// excused, so a metadata object or node that the sensor fails to give back is
// still found; full stacks let the suppression see into the runtime.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0:new_delete_type_mismatch=0:fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() { return "leak:xnInit\n"; }
