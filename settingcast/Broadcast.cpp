/*
 * Makes one blocking send through the caller's function and turns its result into an exit code.
 */
#include "Broadcast.h"

int broadcastEnvironmentChange(SendMessageTimeoutFunction send) {
    static const char kEnvironment[] = "Environment";
    DWORD_PTR result = 0;  // the windows' answers are not needed
    // The timeout applies to each window in turn, so the whole broadcast can exceed 5000 ms.
    LRESULT sent = send(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kEnvironment),
                        SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LONG_PTR>(sent) > 0 ? 0 : 1;
}
