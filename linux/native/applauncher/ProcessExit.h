#ifndef MORV_PROCESSEXIT_H
#define MORV_PROCESSEXIT_H

#include <functional>

// Actions for the end of the process, run by exit() with the exit status:
// also when the JVM ends the process from inside the runtime (System.exit,
// or a JVM that cannot be created), where the launcher's own code is never
// returned to. They run in the reverse order of their registration, each
// under reportAndContinue, before the static objects that were constructed
// before the first registration are destroyed. Not run when the process is
// killed or ends through _exit().
void atProcessExit(std::function<void(int status)> action);

#endif
