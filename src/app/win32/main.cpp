#include <windows.h>

#include "app/win32/tellwick_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    tellwick::win32app::CTellwickApp app(instance);
    return app.InitInstance();
}
