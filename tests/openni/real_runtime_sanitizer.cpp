// Linked into the test programs that load Debian's OpenNI runtime.
// Under the address sanitizer, the runtime's own faults are excused in this
// process: it frees with the wrong call for the allocation (new and free,
// mismatched delete sizes), and it keeps what its context set-up allocates
// after the context is released. Only allocations made inside xnInit are
// excused, so a metadata object or node that the sensor fails to give back is
// still found; full stacks let the suppression see into the runtime.
// Programs whose runtime creates nodes (with our synthetic module) define
// TOV_RUNTIME_NODE_LEAKS: the runtime also keeps a few small records of each
// node tree it creates. That excuses every allocation inside
// xnCreateAnyProductionTree, the module's nodes included, so those tests
// count the module's live nodes themselves.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0:new_delete_type_mismatch=0:fast_unwind_on_malloc=0";
}
#ifdef TOV_RUNTIME_NODE_LEAKS
extern "C" const char* __lsan_default_suppressions() { return "leak:xnInit\nleak:xnCreateAnyProductionTree\n"; }
#else
extern "C" const char* __lsan_default_suppressions() { return "leak:xnInit\n"; }
#endif
