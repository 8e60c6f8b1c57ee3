#ifndef MORV_IMAGELAYOUT_H
#define MORV_IMAGELAYOUT_H

#include "tstrings.h"

class AppLauncher;

// How every launcher program finds its application image: the image root is
// the program's own directory, with the application directory "app" (the
// configuration and package files) and the default runtime "runtime" under it.

// The application directory of the image at `imageRoot`.
tstring appDirOfImage(const tstring &imageRoot);

// Sets `launcher` up for the image at `imageRoot` as above: the runtime's
// launcher library is `jvmLibName` under the runtime directory, and the JVM
// gets the library search variable `libEnvVariableName` with the application
// directory added.
AppLauncher &configureForImage(AppLauncher &launcher, const tstring &imageRoot,
                               const tstring &jvmLibName, const tstring &libEnvVariableName);

#endif
