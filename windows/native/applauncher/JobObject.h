#ifndef MORV_JOBOBJECT_H
#define MORV_JOBOBJECT_H

#include "WinApi.h"

#include "OwnedHandle.h"

// An unnamed job object whose processes are killed when its last handle
// closes, that is when the launcher process ends, however it ends. Processes
// that they start themselves may leave the job silently and stay outside.
class JobObject {
public:
  // Raises "CreateJobObject() failed" or "SetInformationJobObject() failed".
  JobObject();

  // The job handle, owned by this object.
  HANDLE get() const { return handle.get(); }

private:
  OwnedHandle handle;
};

#endif
