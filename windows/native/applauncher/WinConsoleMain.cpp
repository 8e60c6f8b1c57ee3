#include "WinApi.h"

#include "Executor.h"
#include "FileUtils.h"
#include "RestartLink.h"
#include "WinLauncher.h"
#include "app.h"

namespace {

// The console program waits for its restarted child plainly: it has no
// windows whose messages would wait meanwhile.
std::uint32_t waitForChild(const Executor &executor) { return executor.execAndWaitForExit(); }

// The console companion carries its GUI twin's name with a "c" at the end
// (morvc.exe beside morv.exe) and reads the twin's configuration, so that
// there is one file to keep: morvc.exe reads morv.cfg.
tstring twinCfgFileName(const tstring &launcherPath) {
  tstring stem = FileUtils::stripExtension(FileUtils::basename(launcherPath));
  if (stem.size() > 1 && (stem.back() == L'c' || stem.back() == L'C')) {
    stem.pop_back();
  }
  return stem + L".cfg";
}

} // namespace

// The console launcher program, for the command line: the same launch as the
// GUI program's, on the console it was started from. Its restarted child,
// and so the runtime and the editor, write to that console; Ctrl+C there
// ends the editor (the first process ignores it and passes the child's exit
// code on); failures go to standard error, never to a dialog.
int wmain() {
  const RestartLink link = RestartLink::takeFromEnvironment();
  const LauncherProgram program = {&waitForChild, nullptr, &twinCfgFileName};
  return app::launch([&link, &program] { launchApp(program, link); });
}
