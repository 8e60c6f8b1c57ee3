#ifndef MORV_RESTARTLINK_H
#define MORV_RESTARTLINK_H

#include "tstrings.h"

// What the first process of a restart tells the child it starts in its job,
// through one environment variable. The child takes the variable out of its
// environment as it starts, so that nothing it starts (the JVM's own
// children, a launcher started from the editor) inherits it and takes itself
// for a restarted child.
struct RestartLink {
  static const wchar_t *const variable;

  // This process was started by the restart of a first process.
  bool isChild = false;
  // The first process reads this child's standard error and shows why a
  // start failed; the child shows no dialog of its own.
  bool parentReports = false;
  // The private endpoint of the editor, for this child's JVM; empty unless
  // the first process is the instance of a single-instance image.
  tstring editorEndpoint;

  // Reads the variable and removes it from the environment.
  static RestartLink takeFromEnvironment();

  // The variable's value: "1;<0|1>;<endpoint>".
  tstring value() const;
  static RestartLink parse(const tstring &value);
};

#endif
