#pragma once
// The reference count that every COM object of the kit carries: while it
// lives the module holds a lock, so DllCanUnloadNow answers S_FALSE.

#include <windows.h>

#include "ActiveXModule.h"

namespace FB {
namespace ActiveX {

class ComRefCount {
public:
    ComRefCount() { lockModule(); }
    ~ComRefCount() { unlockModule(); }
    ComRefCount(const ComRefCount&) = delete;
    ComRefCount& operator=(const ComRefCount&) = delete;

    ULONG addRef() { return static_cast<ULONG>(InterlockedIncrement(&count)); }
    // The new count: the caller deletes the object at zero.
    ULONG release() { return static_cast<ULONG>(InterlockedDecrement(&count)); }

private:
    LONG count = 1;  // the creator's reference
};

}  // namespace ActiveX
}  // namespace FB
