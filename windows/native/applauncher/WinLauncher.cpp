#include "WinLauncher.h"

#include "WinApi.h"

#include <cstdlib>
#include <memory>

#include "AppLauncher.h"
#include "CfgFile.h"
#include "ErrorHandling.h"
#include "Executor.h"
#include "FileUtils.h"
#include "ImageLayout.h"
#include "JobObject.h"
#include "JvmLauncher.h"
#include "PackageFile.h"
#include "RestartDecision.h"
#include "RuntimeLibraries.h"
#include "SysInfo.h"

namespace {

void enableConsoleCtrlHandler(bool enable) {
    if (!SetConsoleCtrlHandler(nullptr, enable ? TRUE : FALSE)) {
        RAISE_SYS_ERROR(&SetConsoleCtrlHandler,
                        "SetConsoleCtrlHandler(NULL, " << (enable ? "TRUE" : "FALSE") << ") failed");
    }
}

void addCfgFileLookupDirForEnvVariable(const PackageFile& packageFile, AppLauncher& appLauncher,
                                       const tstring& envVarName) {
    const tstring value = reportAndReturn(CURRENT_SOURCE_POS, tstring(),
                                          [&envVarName] { return SysInfo::getEnvVariable(envVarName); });
    if (!value.empty()) {
        appLauncher.addCfgFileLookupDir(FileUtils::combinePath(value, packageFile.getPackageName()));
    }
}

// Starts the program again, with the same arguments, inside a job that dies
// with this process, and ends this process with the child's exit code. The
// process ends here, inside the launch, and not by returning: app::launch
// knows only the codes 0 and 1, and the child's own launch has reported how
// it went.
[[noreturn]] void restartInJob(const tstring& launcherPath, ChildRunner runChild) {
    const JobObject job;

    Executor executor(launcherPath);
    executor.visible(true).jobObject(job.get()).suspended(true).inherit(true);
    for (const tstring& arg : SysInfo::getCommandArgs(ArgsMode::WithoutProgramName)) {
        executor.args().push_back(arg);
    }
    // Ctrl+C in a shared console is the child's to handle; this process
    // only waits for it.
    executor.onProcessCreated([](HANDLE) { enableConsoleCtrlHandler(true); });

    const std::uint32_t exitCode = runChild(executor);
    // The job handle stays open until the process is gone.
    std::exit(static_cast<int>(exitCode));
}

} // namespace

void launchApp(ChildRunner runChild) {
    // From here on any process, the restarted child included, may take the
    // foreground, which a launcher that only waits would otherwise keep.
    AllowSetForegroundWindow(ASFW_ANY);

    const tstring launcherPath = SysInfo::getProcessModulePath();
    const tstring imageRoot = FileUtils::dirname(launcherPath);

    const PackageFile packageFile = PackageFile::loadFromAppDir(appDirOfImage(imageRoot));

    AppLauncher appLauncher;
    configureForImage(appLauncher, imageRoot, L"bin\\jli.dll", L"PATH");
    if (!packageFile.getPackageName().empty()) {
        addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"LOCALAPPDATA");
        addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"APPDATA");
    }

    // Outlives every use by appLauncher, which holds a pointer to it.
    CfgFile cfgFile;
    const bool restart = needRestartLauncher(appLauncher, cfgFile);

    // Before the branch, so that a missing runtime stops the restart too.
    std::unique_ptr<Jvm> jvm(appLauncher.createJvm());

    if (restart) {
        // PATH with the application directory, inherited by the child.
        jvm->applyEnvVariables();
        jvm.reset();
        restartInJob(launcherPath, runChild);
    }

    // Released before the Jvm: the splash screen library, then the
    // runtime's launcher library.
    const RuntimeLibraries runtimeLibraries(*jvm);
    jvm->launch();
}
