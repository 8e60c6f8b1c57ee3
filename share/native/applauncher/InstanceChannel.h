#ifndef MORV_INSTANCECHANNEL_H
#define MORV_INSTANCECHANNEL_H

#include <chrono>
#include <cstddef>
#include <string>

// One connection of the single-instance hand-off: a named pipe on Windows,
// a Unix-domain socket on Linux. Defined once per platform; neutral code
// only reads and writes through it.

typedef std::chrono::steady_clock::time_point Deadline;

// No deadline at all.
inline Deadline never() { return Deadline::max(); }

inline Deadline after(std::chrono::milliseconds span) {
  return std::chrono::steady_clock::now() + span;
}

class InstanceChannel {
public:
  enum class ReadResult {
    Ok,
    // The other end went away, the connection failed, or interrupt() was
    // called: nothing more will come.
    Closed,
    TimedOut,
  };

  virtual ~InstanceChannel() = default;

  // Reads exactly `size` bytes. A read that times out may have consumed
  // part of them: the channel is then good only for closing.
  virtual ReadResult read(char *buffer, std::size_t size, Deadline deadline) = 0;

  // Writes all of `size` bytes; false when the connection is gone.
  virtual bool write(const char *data, std::size_t size) = 0;

  // True while bytes that have arrived wait to be read.
  virtual bool hasInput() = 0;

  // Makes every read and write in progress, and every later one, end at
  // once; callable from any thread while another uses the channel.
  virtual void interrupt() = 0;
};

namespace instanceio {

enum class FrameResult { Ok, Closed, TimedOut, TooLong };

// Reads one frame of the instance protocol into `body`; a frame longer than
// the protocol allows is not read (TooLong).
FrameResult readFrame(InstanceChannel &channel, std::string &body, Deadline deadline);

// Writes `body` as one frame; false when the connection is gone.
bool writeFrame(InstanceChannel &channel, const std::string &body);

} // namespace instanceio

#endif
