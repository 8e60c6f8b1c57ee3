#include "ProcessExit.h"

#include <stdlib.h>

#include <vector>

#include "ErrorHandling.h"

namespace {

// Never destroyed: it is used while the statics go away.
std::vector<std::function<void(int)>> &actions() {
  static auto *const list = new std::vector<std::function<void(int)>>();
  return *list;
}

void runActions(int status, void *) {
  std::vector<std::function<void(int)>> &list = actions();
  while (!list.empty()) {
    const std::function<void(int)> action = std::move(list.back());
    list.pop_back();
    reportAndContinue(CURRENT_SOURCE_POS, [&action, status] { action(status); });
  }
}

} // namespace

void atProcessExit(std::function<void(int status)> action) {
  static bool registered = false;
  if (!registered) {
    // glibc's on_exit, unlike atexit, hands over the status.
    on_exit(runActions, nullptr);
    registered = true;
  }
  actions().push_back(std::move(action));
}
