/*
 * Decides the restart from the environment first, then from the configuration, which is loaded
 * once.
 */
#include "RestartDecision.h"

#include <memory>

#include "AppLauncher.h"
#include "CfgFile.h"
#include "Log.h"

bool needRestartLauncher(AppLauncher &appLauncher, CfgFile &cfgFile) {
  if (appLauncher.isAppDirInLibEnvVariable()) {
    return false;
  }

  {
    // Moved into the caller's object, so the heap copy is freed at the end of this block.
    const std::unique_ptr<CfgFile> loaded(appLauncher.createCfgFile());
    cfgFile = std::move(*loaded);
  }

  const CfgFile::Properties &properties = cfgFile.getProperties(CfgFile::application);
  const CfgFile::Properties::const_iterator entry = properties.find(CfgFile::winNorestart);
  // A missing entry means a restart; the loaded file is lent to the launcher either way.
  if (entry == properties.end()) {
    appLauncher.setExternalCfgFile(&cfgFile);
    return true;
  }

  const bool noRestart = CfgFile::booleanValue(*entry);
  TRACE_LOG(CfgFile::winNorestart.name()
            << "=" << (noRestart ? "true" : "false") << " from config file");
  appLauncher.setExternalCfgFile(&cfgFile);
  return !noRestart;
}
