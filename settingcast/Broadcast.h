#pragma once
// The one thing Settingcast does: tell every top-level window that the
// environment settings changed, so that running programs reload them.

#include <windows.h>

// The shape of SendMessageTimeoutA, so that tests can stand in for it.
typedef LRESULT(WINAPI* SendMessageTimeoutFunction)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);

// Broadcasts WM_SETTINGCHANGE for "Environment" once, giving hung windows up
// after 5000 ms. The exit code: 0 when the broadcast succeeded, 1 when it
// failed or timed out.
int broadcastEnvironmentChange(SendMessageTimeoutFunction send);
