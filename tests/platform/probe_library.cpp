// Exports of the probe library: one by name, one for ordinal 5.
#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT int probe_answer() { return 42; }

#ifdef _WIN32
// Exported through the .def file as ordinal 5, without a name.
extern "C" int ordinal_5() { return 5; }
#else
PROBE_EXPORT int ordinal_5() { return 5; }
#endif
