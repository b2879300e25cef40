// Settingcast: run by the installer after it changed environment variables.
// A graphical program, so that starting it opens no console; it takes no
// arguments and reads no input.
#include "Broadcast.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return broadcastEnvironmentChange(&SendMessageTimeoutA); }
