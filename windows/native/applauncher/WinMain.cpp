#include "WinApi.h"

#include "RestartLink.h"
#include "RunExecutorWithMsgLoop.h"
#include "WinApp.h"
#include "WinLauncher.h"

// The GUI launcher program. What makes it the GUI one is chosen here: the
// console for the debug trace and the error dialogs (app::wlaunch, and the
// report of a restarted child that failed), and the message loop that keeps
// the waiting first process responsive.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const RestartLink link = RestartLink::takeFromEnvironment();
  const LauncherProgram program = {&RunExecutorWithMsgLoop::apply, &app::showErrorDialog, nullptr};
  // The first process of a restart that reads this child's error stream
  // shows its failures, with the end of that stream.
  return app::wlaunch([&link, &program] { launchApp(program, link); }, !link.parentReports);
}
