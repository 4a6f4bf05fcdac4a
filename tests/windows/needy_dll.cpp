// Port libraries that are there but cannot be loaded: built with VORN_NEEDS_ONE it imports a
// function of vornabsent.dll, which is built away from it (absent/), so Windows' loader finds
// it and fails on what it needs, with the same error 126 as a missing library; built without,
// it is vornabsent.dll itself.
#include <windows.h>

#ifdef VORN_NEEDS_ONE
extern "C" __declspec(dllimport) short WINAPI vornAbsentRead(short port);

extern "C" __declspec(dllexport) short WINAPI Inp32(short port) { return vornAbsentRead(port); }
extern "C" __declspec(dllexport) void WINAPI Out32(short, short) {}
#else
extern "C" __declspec(dllexport) short WINAPI vornAbsentRead(short) { return 0xFF; }
#endif
