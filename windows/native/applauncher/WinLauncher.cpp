#include "WinLauncher.h"

#include "WinApi.h"

#include <cstdlib>
#include <memory>

#include "AppLauncher.h"
#include "CfgFile.h"
#include "ChildErrorCapture.h"
#include "ErrorHandling.h"
#include "Executor.h"
#include "FileUtils.h"
#include "ImageLayout.h"
#include "JobObject.h"
#include "JvmLauncher.h"
#include "LauncherLog.h"
#include "PackageFile.h"
#include "RestartDecision.h"
#include "RestartLink.h"
#include "RuntimeLibraries.h"
#include "SingleInstance.h"
#include "SysInfo.h"

namespace {

void enableConsoleCtrlHandler(bool enable) {
  if (!SetConsoleCtrlHandler(nullptr, enable ? TRUE : FALSE)) {
    RAISE_SYS_ERROR(&SetConsoleCtrlHandler,
                    "SetConsoleCtrlHandler(NULL, " << (enable ? "TRUE" : "FALSE") << ") failed");
  }
}

void addCfgFileLookupDirForEnvVariable(const PackageFile &packageFile, AppLauncher &appLauncher,
                                       const tstring &envVarName) {
  const tstring value = reportAndReturn(
      CURRENT_SOURCE_POS, tstring(), [&envVarName] { return SysInfo::getEnvVariable(envVarName); });
  if (!value.empty()) {
    appLauncher.addCfgFileLookupDir(FileUtils::combinePath(value, packageFile.getPackageName()));
  }
}

// The application's name for its per-user files: the package's, else its
// configuration's, which both launcher programs share.
tstring applicationName(const PackageFile &packageFile, const AppLauncher &appLauncher) {
  const tstring packageName = packageFile.getPackageName();
  return packageName.empty() ? FileUtils::stripExtension(appLauncher.getCfgFileName())
                             : packageName;
}

// True when this process is connected to a console, where the output of a
// child it shares it with is seen.
bool hasConsole() {
  DWORD processes[1];
  return GetConsoleProcessList(processes, 1) > 0;
}

// Starts the program again, with the same arguments, inside a job that dies
// with this process, and ends this process with the child's exit code. The
// process ends here, inside the launch, and not by returning: app::launch
// knows only the codes 0 and 1, and the child's own launch has reported how
// it went. `relay`, when this process is the instance of the image, relays
// to the editor in the child, which alone may connect to its endpoint. Where
// the program reports failed starts, and this process has no console (a
// start from the file manager), the child's error stream goes through this
// process, which keeps its end for the report.
[[noreturn]] void restartInJob(const tstring &launcherPath, const LauncherProgram &program,
                               InstanceRelay *relay, const LauncherLog &log) {
  std::unique_ptr<ChildErrorCapture> capture;
  if (program.showFailure && !hasConsole()) {
    // Without it the child's error stream goes where it went before.
    reportAndContinue(CURRENT_SOURCE_POS, [&capture] { capture.reset(new ChildErrorCapture()); });
  }

  RestartLink link;
  link.parentReports = capture != nullptr;
  if (relay) {
    link.editorEndpoint = relay->editorEndpointName();
  }
  SysInfo::setEnvVariable(RestartLink::variable, link.value());

  const JobObject job;

  Executor executor(launcherPath);
  executor.visible(true).jobObject(job.get()).suspended(true).inherit(true);
  if (capture) {
    executor.stdHandles(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                        capture->childEnd());
  }
  for (const tstring &arg : SysInfo::getCommandArgs(ArgsMode::WithoutProgramName)) {
    executor.args().push_back(arg);
  }
  executor.onProcessCreated([relay](HANDLE process) {
    if (relay) {
      relay->admitEditorProcess(GetProcessId(process));
    }
    // Ctrl+C in a shared console is the child's to handle; this process
    // only waits for it.
    enableConsoleCtrlHandler(true);
  });
  if (capture) {
    // The child's last lines reach this process's standard error before
    // its own records of the child's end.
    executor.onProcessEnded([&capture] { capture->finish(); });
  }

  const std::uint32_t exitCode = program.runChild(executor);
  if (relay) {
    // Its threads end before the process does.
    relay->stop();
  }
  if (capture) {
    capture->finish();
    if (exitCode != 0) {
      const tstring report =
          failedStartReport(FileUtils::stripExtension(FileUtils::basename(launcherPath)), exitCode,
                            capture->lastLines());
      log.append(report);
      program.showFailure(report);
    }
  }
  // The job handle stays open until the process is gone.
  std::exit(static_cast<int>(exitCode));
}

} // namespace

void launchApp(const LauncherProgram &program, const RestartLink &link) {
  // From here on any process, the restarted child included, may take the
  // foreground, which a launcher that only waits would otherwise keep.
  AllowSetForegroundWindow(ASFW_ANY);

  const tstring launcherPath = SysInfo::getProcessModulePath();
  const tstring imageRoot = FileUtils::dirname(launcherPath);

  const PackageFile packageFile = PackageFile::loadFromAppDir(appDirOfImage(imageRoot));

  AppLauncher appLauncher;
  configureForImage(appLauncher, imageRoot, L"bin\\jli.dll", L"PATH");
  if (program.cfgFileName) {
    appLauncher.setCfgFileName(program.cfgFileName(launcherPath));
  }
  if (!packageFile.getPackageName().empty()) {
    addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"LOCALAPPDATA");
    addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"APPDATA");
  }

  // Outlives every use by appLauncher, which holds a pointer to it.
  CfgFile cfgFile;
  const bool restart = needRestartLauncher(appLauncher, cfgFile);
  if (appLauncher.isAppDirInLibEnvVariable()) {
    // PATH decided without the configuration, which is read here once:
    // single instance needs it before anything else.
    const std::unique_ptr<CfgFile> loaded(appLauncher.createCfgFile());
    cfgFile = std::move(*loaded);
    appLauncher.setExternalCfgFile(&cfgFile);
  }

  const LauncherLog log = LauncherLog::forApplication(applicationName(packageFile, appLauncher));
  std::unique_ptr<InstanceRelay> relay;
  if (link.isChild) {
    // The first process took part in single instance for this start.
    if (!link.editorEndpoint.empty()) {
      singleinstance::nameEndpointForJvm(cfgFile, link.editorEndpoint);
    }
  } else {
    singleinstance::Participation instance =
        singleinstance::takePart(cfgFile, imageRoot, appLauncher.getCommandArgs(),
                                 [&log](const tstring &text) { tellUser(log, text); });
    if (instance.handedOff) {
      std::exit(static_cast<int>(*instance.handedOff));
    }
    relay = std::move(instance.relay);
    if (relay && !restart) {
      singleinstance::nameEndpointForJvm(cfgFile, relay->editorEndpointName());
    }
  }

  // Before the branch, so that a missing runtime stops the restart too.
  std::unique_ptr<Jvm> jvm(appLauncher.createJvm());

  if (restart) {
    // PATH with the application directory, inherited by the child.
    jvm->applyEnvVariables();
    jvm.reset();
    restartInJob(launcherPath, program, relay.get(), log);
  }

  {
    // Released before the Jvm: the splash screen library, then the
    // runtime's launcher library.
    const RuntimeLibraries runtimeLibraries(*jvm);
    jvm->launch();
  }
  if (relay) {
    relay->stop();
  }
}
