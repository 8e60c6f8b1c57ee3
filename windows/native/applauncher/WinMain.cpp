#include "WinApi.h"

#include "RunExecutorWithMsgLoop.h"
#include "WinApp.h"
#include "WinLauncher.h"

// The GUI launcher program. What makes it the GUI one is chosen here: the
// console for the debug trace and the error dialog (app::wlaunch), and the
// message loop that keeps the waiting first process responsive.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    return app::wlaunch([] { launchApp(&RunExecutorWithMsgLoop::apply); });
}
