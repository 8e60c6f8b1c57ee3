/*
 * Creates the job and sets its kill-on-close and silent-breakaway limits; either failure raises.
 */
#include "JobObject.h"

#include "ErrorHandling.h"

JobObject::JobObject() : handle(CreateJobObjectW(nullptr, nullptr)) {
  if (!handle) {
    RAISE_SYS_ERROR(&CreateJobObjectW, "CreateJobObject() failed");
  }

  // Zero-initialised, so only these two flags take effect and no memory, time or process-count
  // limit applies.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (!SetInformationJobObject(handle.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof(limits))) {
    RAISE_SYS_ERROR(&SetInformationJobObject, "SetInformationJobObject() failed");
  }
}
