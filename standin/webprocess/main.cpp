// WebKitWebProcess.exe: the stand-in engine's content process. All of its
// work is in WebKit2.dll, as with the real engine.
#include <windows.h>

extern "C" __declspec(dllimport) int StandinWebProcessMain(void);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return StandinWebProcessMain(); }
