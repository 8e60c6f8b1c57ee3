#ifndef MORV_WINLAUNCHER_H
#define MORV_WINLAUNCHER_H

#include <cstdint>

class Executor;

// Runs a configured Executor until its child has ended and returns the
// child's exit code; raises when the child cannot be run. How the first
// process waits for its restarted child is the program's choice: the GUI
// program keeps a message loop running meanwhile (RunExecutorWithMsgLoop).
typedef std::uint32_t (*ChildRunner)(const Executor& executor);

// The launch function of the Windows launcher programs, run inside
// app::launch. It finds the application image from the program's own
// location and configures the application launcher, then either restarts
// the program once inside a job object, waits for the child with `runChild`
// and ends the process with the child's exit code, or starts the JVM in this
// process and returns when it has ended. Errors are raised.
void launchApp(ChildRunner runChild);

#endif
