#ifndef MORV_WINLAUNCHER_H
#define MORV_WINLAUNCHER_H

#include <cstdint>

#include "tstrings.h"

class Executor;
struct RestartLink;

// Runs a configured Executor until its child has ended and returns the
// child's exit code; raises when the child cannot be run. How the first
// process waits for its restarted child is the program's choice: the GUI
// program keeps a message loop running meanwhile (RunExecutorWithMsgLoop).
typedef std::uint32_t (*ChildRunner)(const Executor &executor);

// Shows the user a report; returns when it has been seen.
typedef void (*FailureDialog)(const tstring &text);

// What makes a launcher program the one it is.
struct LauncherProgram {
  ChildRunner runChild;
  // How a program without a console shows the user why a restarted child
  // ended with a code other than 0 (the end of the child's error stream);
  // null for a program that always has a console, where the child's
  // output is seen anyway.
  FailureDialog showFailure;
  // The name of the configuration file the program reads; null: its own
  // file name with the extension ".cfg".
  tstring (*cfgFileName)(const tstring &launcherPath);
};

// The launch function of the Windows launcher programs, run inside
// app::launch. It finds the application image from the program's own
// location and configures the application launcher. With "app.single-instance"
// on, a start hands its request to the running instance of the image and
// ends with the editor's answer, or makes this process the instance. Then it
// either restarts the program once inside a job object, waits for the child
// with the program's runChild and ends the process with the child's exit
// code, or starts the JVM in this process and returns when it has ended. A
// restart from a process without a console reads the child's error stream
// and reports a failed start through the program's showFailure and the
// application's log. `link` is what this process learnt from the first
// process when it is a restarted child. Errors are raised.
void launchApp(const LauncherProgram &program, const RestartLink &link);

#endif
