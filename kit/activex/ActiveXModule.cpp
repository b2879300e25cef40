/*
 * Holds the state that decides whether the library is active and may unload: two interlocked
 * counters, and an active flag guarded by a mutex. Activation pins the library and starts logging
 * before it runs the factory's global initialisation; deactivation runs the factory's part first
 * and stops logging last. The path helpers locate the library from the address of one of its own
 * functions.
 */
#include "ActiveXModule.h"

#include <mutex>

#include "FactoryBase.h"
#include "Platform.h"
#include "logging.h"

namespace FB {
namespace ActiveX {

namespace {

LONG lockCount = 0;
LONG pluginObjectCount = 0;
std::mutex activationMutex;
bool active = false;

// This function's address lies inside the library, so the lookup yields the library's handle and
// not the program's. The reference count is left as it was, so there is nothing to free.
HINSTANCE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

}  // namespace

std::wstring moduleFileName(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        // A truncated path returns the full buffer size, so only a shorter length is complete: a
        // path of 300 characters returns 260 at first, then fits once the buffer has doubled to
        // 520.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {

// Kept loaded for the rest of the process once activated: the timer's
// thread outlives the deactivation and must not find its code gone.
void pinModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
}

}  // namespace

HINSTANCE moduleHandle() { return ownModule(); }

const std::wstring& modulePath() {
    static const std::wstring path = moduleFileName(ownModule());
    return path;
}

void lockModule() { InterlockedIncrement(&lockCount); }
void unlockModule() { InterlockedDecrement(&lockCount); }
long moduleLocks() { return InterlockedCompareExchange(&lockCount, 0, 0); }
void pluginObjectCreated() { InterlockedIncrement(&pluginObjectCount); }
void pluginObjectDestroyed() { InterlockedDecrement(&pluginObjectCount); }
long pluginObjects() { return InterlockedCompareExchange(&pluginObjectCount, 0, 0); }

// The factory's hooks run with the mutex held, so they must not call activateModule,
// deactivateModule or moduleActive. If a step throws, active stays false and the next call starts
// over.
void activateModule() {
    std::lock_guard<std::mutex> lock(activationMutex);
    if (active) return;
    pinModule();
    FactoryBasePtr factory = ::factoryInstance();
    Log::LogMethodList methods;
    factory->pluginLoggingMethods(methods);
    Log::initLogging(methods, factory->pluginLogLevel());
    setPlatform("Windows", "IE");
    factory->globalPluginInitialize();
    active = true;
}

void deactivateModule() {
    std::lock_guard<std::mutex> lock(activationMutex);
    if (!active) return;
    active = false;
    ::factoryInstance()->globalPluginDeinitialize();
    Log::stopLogging();
}

bool moduleActive() {
    std::lock_guard<std::mutex> lock(activationMutex);
    return active;
}

}  // namespace ActiveX
}  // namespace FB
