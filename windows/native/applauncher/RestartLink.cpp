#include "RestartLink.h"

#include "SysInfo.h"
#include "WinApi.h"

const wchar_t *const RestartLink::variable = L"MORV_LAUNCHER_RESTART";

RestartLink RestartLink::takeFromEnvironment() {
  if (!SysInfo::isEnvVariableSet(variable)) {
    return RestartLink();
  }
  const RestartLink link = parse(SysInfo::getEnvVariable(nothrow, variable, L""));
  SetEnvironmentVariableW(variable, nullptr);
  return link;
}

tstring RestartLink::value() const {
  return tstring(L"1;") + (parentReports ? L"1" : L"0") + L";" + editorEndpoint;
}

RestartLink RestartLink::parse(const tstring &value) {
  RestartLink link;
  link.isChild = true;
  // A value of another form still marks a child, which then only has
  // nothing to learn from it.
  if (value.size() >= 4 && value.compare(0, 2, L"1;") == 0 && value[3] == L';') {
    link.parentReports = value[2] == L'1';
    link.editorEndpoint = value.substr(4);
  }
  return link;
}
