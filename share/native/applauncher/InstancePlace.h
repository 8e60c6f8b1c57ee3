#ifndef MORV_INSTANCEPLACE_H
#define MORV_INSTANCEPLACE_H

#include <cstdint>
#include <memory>
#include <optional>

#include "InstanceChannel.h"
#include "InstanceProtocol.h"
#include "tstrings.h"

// The endpoints of the single-instance hand-off, defined once per platform:
// named pipes in the session's namespace on Windows, Unix-domain sockets in
// a directory only the user can enter on Linux.

// The listening public endpoint of an application image, held by the one
// process that has the instance role. The role, and with it the endpoint,
// ends with that process however it ends.
class InstanceServer {
public:
  virtual ~InstanceServer() = default;

  // The next client whose process runs as this user (in this session); a
  // client of anyone else is dropped unanswered. Null once interrupted.
  virtual std::unique_ptr<InstanceChannel> accept() = 0;

  // Ends an accept() in progress, and every later one; any thread.
  virtual void interrupt() = 0;
};

// The private endpoint through which the editor's code takes requests from
// the instance. Only the editor's process may connect to it.
class EditorEndpoint {
public:
  // One connection of the editor's code: requests go out on one channel,
  // answers come in on the other (which may be the same channel).
  struct Link {
    std::shared_ptr<InstanceChannel> requests;
    std::shared_ptr<InstanceChannel> answers;
  };

  virtual ~EditorEndpoint() = default;

  // The name the editor's code connects to, handed to the JVM as the
  // system property morv.launcher.endpoint.
  virtual tstring name() const = 0;

  // From now on only the process `processId` may connect; until it is
  // called, only this process.
  virtual void admitProcess(std::uint32_t processId) = 0;

  // The editor's next connection; nothing once interrupted.
  virtual std::optional<Link> accept() = 0;

  // Ends an accept() in progress, and every later one; any thread.
  virtual void interrupt() = 0;
};

// Where the instance of one application image is found for the current user
// in the current session.
class InstancePlace {
public:
  struct Connection {
    enum Status {
      NoInstance,
      Connected,
      // Something serves the endpoint that is not this image's
      // instance of this user and session: nothing was sent to it.
      Untrusted,
    };
    Status status = NoInstance;
    std::unique_ptr<InstanceChannel> channel;
    tstring why;
  };

  struct Claim {
    enum Status {
      Claimed,
      // Another process has the role.
      HeldByOther,
      // The endpoint's name is taken by a process that could receive
      // what was meant for the instance: the role cannot be had.
      Squatted,
    };
    Status status = HeldByOther;
    std::unique_ptr<InstanceServer> server;
    tstring why;
  };

  virtual ~InstancePlace() = default;

  // A connection to the instance, once its server is known to be this
  // image's instance of this user and session.
  virtual Connection connect() = 0;

  // The instance role for this process, when no other process has it.
  virtual Claim claim() = 0;

  // A private endpoint for the editor's code of this process's instance.
  virtual std::unique_ptr<EditorEndpoint> createEditorEndpoint() = 0;

  // The public endpoint's name, for messages.
  virtual tstring describe() const = 0;
};

// The request of this start: its working directory and `args` exactly as
// the process has them, in the platform's encoding.
instanceprotocol::Request requestOfThisStart(const tstring_array &args);

// The place of the image at `imageRoot`. Raises when the user has no place
// that only the user can reach (on Linux, a runtime directory that is not
// the user's own, or open to others).
std::unique_ptr<InstancePlace> openInstancePlace(const tstring &imageRoot);

#endif
