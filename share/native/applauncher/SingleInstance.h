#ifndef MORV_SINGLEINSTANCE_H
#define MORV_SINGLEINSTANCE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "InstancePlace.h"
#include "InstanceProtocol.h"
#include "InstanceRelay.h"
#include "tstrings.h"

class CfgFile;

namespace singleinstance {

// "app.single-instance" in "Application", read like "win.norestart": the
// last value, true for "true" in any letter case or a non-zero number.
bool isEnabled(const CfgFile &cfgFile);

// "app.single-instance-wait" in "Application": how long a start waits for a
// running instance that is still starting up to take its request, in whole
// seconds (the last value; 30 when absent or not a number, at most an hour).
std::chrono::milliseconds readyLimit(const CfgFile &cfgFile);

// A short name for the place of one application image of one user in one
// session, made from the bytes that tell these apart: 16 hexadecimal digits
// of their 64-bit FNV-1a hash. Only two places of one machine must not
// collide; who may use a place is decided by its access rules, never by its
// name.
std::string placeKey(const std::string &identity);

// The system property that names the private endpoint to the editor's code.
extern const wchar_t *const endpointProperty;

// What a start made of the running instance.
struct HandOff {
  enum Outcome {
    // The instance took the request and its editor completed it with
    // `exitCode`.
    Completed,
    // No instance was running: this process has the role now, and holds
    // its endpoint in `server`.
    Instance,
    // The start goes on without the role: `report` says why.
    Alone,
  };
  Outcome outcome = Alone;
  std::int32_t exitCode = 0;
  std::unique_ptr<InstanceServer> server;
  tstring report;
};

// Hands `request` to the running instance of `place` and waits for its
// answer, or takes the instance role when none runs. An instance that is
// still starting up is waited for up to `limit` (it declines itself after
// that time); one that ends while it starts is replaced. Raises when the
// editor took the request but closed its listener or ended without
// completing it.
HandOff handOffOrClaim(InstancePlace &place, const instanceprotocol::Request &request,
                       std::chrono::milliseconds limit);

// What the single-instance mode makes of one start.
struct Participation {
  // The running instance took the request: the start ends with this code.
  std::optional<std::int32_t> handedOff;
  // This process is the instance: its relay, started.
  std::unique_ptr<InstanceRelay> relay;
};

// Nothing unless `cfgFile` turns the mode on. Otherwise hands this start's
// request (its working directory and `args`) to the running instance of the
// image at `imageRoot`, or makes this process the instance. A start that can
// do neither goes on as if the mode were off, and `tell` says why. Raises
// what handOffOrClaim raises.
Participation takePart(const CfgFile &cfgFile, const tstring &imageRoot, const tstring_array &args,
                       const std::function<void(const tstring &)> &tell);

// Names the editor's endpoint to the JVM: appends the system property
// endpointProperty=`endpointName` to the "java-options" of "JavaOptions".
void nameEndpointForJvm(CfgFile &cfgFile, const tstring &endpointName);

} // namespace singleinstance

#endif
