#ifndef MORV_RESTARTDECISION_H
#define MORV_RESTARTDECISION_H

class AppLauncher;
class CfgFile;

// Whether the launcher restarts itself inside a job object. Not when the
// library search variable already lists the application directory: that is
// the restarted child, whose parent added the directory before creating it,
// so the restart stays one level deep. Otherwise the configuration decides
// ("win.norestart" in "Application"): it is loaded into `cfgFile` and lent to
// `appLauncher`, which then reads no file again, so `cfgFile` must outlive
// every later use of `appLauncher`.
bool needRestartLauncher(AppLauncher &appLauncher, CfgFile &cfgFile);

#endif
