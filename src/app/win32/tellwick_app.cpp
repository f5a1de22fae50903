#include "app/win32/tellwick_app.h"

#include <commctrl.h>

#include <memory>

#include "ui/win32/tellwick_dlg.h"

namespace tellwick::win32app {

int CTellwickApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // Start-up is the window and nothing more: the tool stores nothing, so it keeps no
    // settings key and registers for no restart after a crash. The window holds the engine
    // with its image store, so it lives on the heap, not on the main thread's stack.
    auto dialog = std::make_unique<win32ui::CTellwickDlg>(instance_);
    dialog->DoModal();
    return dialog->exit_status();
}

}  // namespace tellwick::win32app
