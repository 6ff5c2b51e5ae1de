// The DLL's entry point. The system loader calls it on a stack aligned to 4 bytes; it realigns
// before the C runtime's start-up (and the static constructors it runs) takes over.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE dll, DWORD reason, LPVOID reserved);

extern "C" QUENLOR_ENTRY_POINT BOOL WINAPI quenlor_dll_entry(HANDLE dll, DWORD reason, LPVOID reserved) {
    return DllMainCRTStartup(dll, reason, reserved);
}
