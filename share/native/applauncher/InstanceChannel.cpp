/*
 * Frames the instance protocol over an InstanceChannel: each frame is a four-byte little-endian
 * body length followed by the body, as instanceprotocol::frame builds it for writing. readFrame
 * checks the length against the protocol limit before allocating, so a corrupt header cannot make
 * it reserve more than maxBodyBytes.
 */
#include "InstanceChannel.h"

#include <cstdint>

#include "InstanceProtocol.h"

namespace instanceio {

FrameResult readFrame(InstanceChannel &channel, std::string &body, Deadline deadline) {
  unsigned char header[4];
  switch (channel.read(reinterpret_cast<char *>(header), sizeof(header), deadline)) {
  case InstanceChannel::ReadResult::Ok:
    break;
  case InstanceChannel::ReadResult::Closed:
    return FrameResult::Closed;
  case InstanceChannel::ReadResult::TimedOut:
    return FrameResult::TimedOut;
  }
  // Example: header bytes 05 00 00 00 give a body of 5 bytes.
  const std::uint32_t size =
      static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
      static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
  if (size > instanceprotocol::maxBodyBytes) {
    // The body stays unread, so the channel is left inside a frame.
    return FrameResult::TooLong;
  }
  body.assign(size, '\0');
  // An empty body needs no second read.
  if (size == 0) {
    return FrameResult::Ok;
  }
  switch (channel.read(&body[0], size, deadline)) {
  case InstanceChannel::ReadResult::Ok:
    return FrameResult::Ok;
  case InstanceChannel::ReadResult::TimedOut:
    return FrameResult::TimedOut;
  case InstanceChannel::ReadResult::Closed:
    break;
  }
  return FrameResult::Closed;
}

bool writeFrame(InstanceChannel &channel, const std::string &body) {
  const std::string bytes = instanceprotocol::frame(body);
  return channel.write(bytes.data(), bytes.size());
}

} // namespace instanceio
