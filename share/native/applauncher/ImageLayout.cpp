/*
 * Puts the fixed image layout into code: the application and runtime directories are the image
 * root joined with "app" and "runtime".
 */
#include "ImageLayout.h"

#include "AppLauncher.h"
#include "FileUtils.h"

tstring appDirOfImage(const tstring &imageRoot) {
  return FileUtils::combinePath(imageRoot, L"app");
}

AppLauncher &configureForImage(AppLauncher &launcher, const tstring &imageRoot,
                               const tstring &jvmLibName, const tstring &libEnvVariableName) {
  // The application directory comes from appDirOfImage, so it agrees with what other callers of
  // that function compute.
  return launcher.setImageRoot(imageRoot)
      .addJvmLibName(jvmLibName)
      .setAppDir(appDirOfImage(imageRoot))
      .setLibEnvVariableName(libEnvVariableName)
      .setDefaultRuntimePath(FileUtils::combinePath(imageRoot, L"runtime"));
}
