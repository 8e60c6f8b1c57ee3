#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppLauncher.h"
#include "CfgFile.h"
#include "ErrorTail.h"
#include "FileUtils.h"
#include "ImageLayout.h"
#include "JvmLauncher.h"
#include "LauncherLog.h"
#include "Log.h"
#include "PackageFile.h"
#include "ProcessExit.h"
#include "SingleInstance.h"
#include "StderrCapture.h"
#include "SysInfo.h"
#include "app.h"

namespace {

// The per-user configuration directory of the XDG base directory rules:
// $XDG_CONFIG_HOME, else $HOME/.config. A relative or empty XDG_CONFIG_HOME
// is to be ignored by those rules, so it falls back to HOME as well; without
// either there is no per-user directory.
tstring userConfigDir() {
  const tstring xdgConfigHome = SysInfo::getEnvVariable(nothrow, L"XDG_CONFIG_HOME", L"");
  if (tstrings::hasPrefix(xdgConfigHome, L"/")) {
    return xdgConfigHome;
  }
  const tstring home = SysInfo::getEnvVariable(nothrow, L"HOME", L"");
  if (home.empty()) {
    return tstring();
  }
  return FileUtils::combinePath(home, L".config");
}

void addUserCfgFileLookupDir(const PackageFile &packageFile, AppLauncher &launcher) {
  const tstring packageName = packageFile.getPackageName();
  if (packageName.empty()) {
    return;
  }
  const tstring baseDir = userConfigDir();
  if (baseDir.empty()) {
    TRACE_LOG("No per-user configuration directory: neither XDG_CONFIG_HOME nor HOME is set");
    return;
  }
  launcher.addCfgFileLookupDir(FileUtils::combinePath(baseDir, packageName));
}

// The application's name for its per-user files: the package's, else the
// launcher's own.
tstring applicationName(const PackageFile &packageFile, const tstring &launcherPath) {
  const tstring packageName = packageFile.getPackageName();
  return packageName.empty() ? FileUtils::stripExtension(FileUtils::basename(launcherPath))
                             : packageName;
}

// When nobody may read this process's standard error (a start from the file
// manager, whose output goes to a journal at best), keeps its end while it
// passes it on, and leaves the end in the application's log when the process
// ends with a status other than 0: the runtime's own report of a start that
// failed ("Could not find or load main class", "Invalid maximum heap size").
// The JVM may end the process itself, so this happens at its exit.
void keepTheEndOfStandardError(const LauncherLog &log, const tstring &program) {
  if (isatty(STDERR_FILENO)) {
    return;
  }
  StderrCapture *capture = nullptr;
  reportAndContinue(CURRENT_SOURCE_POS, [&capture] { capture = new StderrCapture(); });
  if (!capture) {
    return;
  }
  // Kept until the process ends.
  atProcessExit([capture, log, program](int status) {
    capture->finish();
    // The status the system reports: its low eight bits.
    const std::uint32_t code = static_cast<std::uint32_t>(status) & 0xFF;
    if (code != 0) {
      log.append(failedStartReport(program, code, capture->lastLines()));
    }
  });
}

// The JVM runs inside this process, so nothing can outlive the launcher and,
// unlike on Windows, no restart in a job object is needed. LD_LIBRARY_PATH is
// read by the dynamic loader only at process start, so extending it affects
// what the JVM makes of it (java.library.path), not how this process finds
// the runtime's libraries: those are loaded by full path.
void launchApp() {
  const tstring launcherPath = SysInfo::getProcessModulePath();
  tstring imageRoot = FileUtils::dirname(launcherPath);
  if (imageRoot.empty()) {
    // A launcher in the root directory: dirname gives nothing for "/morv".
    imageRoot = L"/";
  }
  const PackageFile packageFile = PackageFile::loadFromAppDir(appDirOfImage(imageRoot));

  AppLauncher launcher;
  configureForImage(launcher, imageRoot, L"lib/libjli.so", L"LD_LIBRARY_PATH");
  addUserCfgFileLookupDir(packageFile, launcher);

  // Read once, here: whether this start hands over to a running instance
  // is decided before anything else that takes time.
  CfgFile cfgFile;
  {
    const std::unique_ptr<CfgFile> loaded(launcher.createCfgFile());
    cfgFile = std::move(*loaded);
  }
  launcher.setExternalCfgFile(&cfgFile);

  const LauncherLog log = LauncherLog::forApplication(applicationName(packageFile, launcherPath));
  singleinstance::Participation instance =
      singleinstance::takePart(cfgFile, imageRoot, launcher.getCommandArgs(),
                               [&log](const tstring &text) { tellUser(log, text); });
  if (instance.handedOff) {
    std::exit(*instance.handedOff);
  }
  if (instance.relay) {
    singleinstance::nameEndpointForJvm(cfgFile, instance.relay->editorEndpointName());
    // Kept until the process ends, which the JVM may bring about itself.
    InstanceRelay *const relay = instance.relay.release();
    atProcessExit([relay](int) { relay->stop(); });
  }

  keepTheEndOfStandardError(log, FileUtils::stripExtension(FileUtils::basename(launcherPath)));

  const std::unique_ptr<Jvm> jvm(launcher.createJvm());
  jvm->launch();
}

} // namespace

int main() { return app::launch(launchApp); }
