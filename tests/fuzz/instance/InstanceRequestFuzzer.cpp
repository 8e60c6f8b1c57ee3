// Feeds arbitrary bodies to the instance's reading of a start's request,
// which is what a process of the user may send: it must refuse or accept
// without reading beyond the body, and what it accepts must be written back
// to the very same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "InstanceProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string body(reinterpret_cast<const char *>(data), size);
  std::string why;
  const std::optional<instanceprotocol::Request> request =
      instanceprotocol::parseRequest(body, why);
  if (request.has_value() == !why.empty()) {
    // Either a request or a reason, never both or neither.
    std::abort();
  }
  if (request && instanceprotocol::requestBody(*request) != body) {
    std::abort();
  }
  instanceprotocol::parseReply(body);
  instanceprotocol::parseEditorMessage(body);
  return 0;
}
