/*
 * Decides for one start whether to hand its request to a running instance of the application or to
 * become that instance. takePart reads the settings, opens the place and calls handOffOrClaim,
 * which loops connecting and claiming until a deadline; deliver runs the frame exchange with a
 * connected instance and sorts its replies into a Delivery. Outcomes that leave the start alone
 * are reported through the caller's `tell`, while an instance that took the request and then
 * failed raises.
 */
#include "SingleInstance.h"

#include <sstream>
#include <thread>

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "Log.h"

using namespace instanceprotocol;

namespace singleinstance {
namespace {

// Used when the wait setting is absent, negative or not a number; kLongestReadyLimit caps larger
// values.
const std::chrono::seconds kDefaultReadyLimit(30);
const std::chrono::seconds kLongestReadyLimit(3600);
// Beyond the instance's own limit, for the instance to say that it declines.
const std::chrono::seconds kReplyGrace(5);
const std::chrono::milliseconds kRetryPause(25);

enum class Delivery { Completed, Declined, Abandoned, Gone, NoReply };

// The defaults matter: brace-initialised answers such as {Delivery::Gone} keep exit code 0 and
// reason EditorEnded, so an abandonment inferred locally raises the "ended" message in
// handOffOrClaim.
struct Answer {
  Delivery delivery;
  std::int32_t exitCode = 0;
  AbandonReason reason = AbandonReason::EditorEnded;
};

// Sends the request and reads the instance's replies: the first by
// `deadline`, the answer after acceptance whenever it comes.
Answer deliver(InstanceChannel &channel, const Request &request, Deadline deadline) {
  if (!instanceio::writeFrame(channel, requestBody(request))) {
    return {Delivery::Gone};
  }
  bool accepted = false;
  for (;;) {
    std::string body;
    // After Accepted the read no longer times out, so TimedOut can only occur before acceptance.
    switch (instanceio::readFrame(channel, body, accepted ? never() : deadline)) {
    case instanceio::FrameResult::Ok:
      break;
    case instanceio::FrameResult::TimedOut:
      return {Delivery::NoReply};
    case instanceio::FrameResult::Closed:
    case instanceio::FrameResult::TooLong:
      // An instance that went away after it took the request took the
      // editor with it.
      return {accepted ? Delivery::Abandoned : Delivery::Gone};
    }
    const std::optional<Reply> reply = parseReply(body);
    // An unparsable body is treated like a closed channel: Gone before acceptance, so the caller
    // may claim the place, Abandoned after it.
    if (!reply) {
      return {accepted ? Delivery::Abandoned : Delivery::Gone};
    }
    switch (reply->kind) {
    case Kind::Accepted:
      accepted = true;
      // Accepted is an intermediate reply; the loop reads again for the final one.
      continue;
    case Kind::Completed:
      return {Delivery::Completed, reply->exitCode};
    case Kind::Abandoned:
      return {Delivery::Abandoned, 0, reply->reason};
    case Kind::Declined:
      return {Delivery::Declined};
    default:
      return {accepted ? Delivery::Abandoned : Delivery::Gone};
    }
  }
}

HandOff alone(const tstring &report) {
  HandOff result;
  result.outcome = HandOff::Alone;
  result.report = report;
  return result;
}

// The text of a failure as the user is shown it: without its source position.
tstring plainText(const std::runtime_error &e) {
  // Located errors give their message without the source position; any other runtime_error gives
  // what().
  const VnErrorBase *located = dynamic_cast<const VnErrorBase *>(&e);
  return caughtErrorText(located ? located->plainMessage() : e.what());
}

long long wholeSeconds(std::chrono::milliseconds span) {
  // Truncates: 1500 ms reports as 1 second.
  return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

} // namespace

const wchar_t *const endpointProperty = L"morv.launcher.endpoint";

std::string placeKey(const std::string &identity) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : identity) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  static const char digits[] = "0123456789abcdef";
  std::string key(16, '0');
  // Digits are written from index 15 down, lowest nibble first, so the key reads most significant
  // digit first: a hash of 0x2f gives fourteen zeros then "2f".
  for (int i = 15; i >= 0; --i) {
    key[static_cast<size_t>(i)] = digits[hash & 0xF];
    hash >>= 4;
  }
  return key;
}

bool isEnabled(const CfgFile &cfgFile) {
  const CfgFile::Properties &properties = cfgFile.getProperties(CfgFile::application);
  const auto entry = properties.find(CfgFile::singleInstance);
  // An absent entry means off.
  return entry != properties.end() && CfgFile::booleanValue(*entry);
}

std::chrono::milliseconds readyLimit(const CfgFile &cfgFile) {
  const CfgFile::Properties &properties = cfgFile.getProperties(CfgFile::application);
  const auto entry = properties.find(CfgFile::singleInstanceWait);
  if (entry == properties.end()) {
    return kDefaultReadyLimit;
  }
  // Only the last value counts; extraction stops at the first non-digit, so "12x" gives 12
  // seconds, while "abc" or "-3" give 30 and "7200" gives 3600.
  std::wistringstream in(CfgFile::lastValue(*entry));
  long long seconds = 0;
  if (!(in >> seconds) || seconds < 0) {
    return kDefaultReadyLimit;
  }
  if (seconds > kLongestReadyLimit.count()) {
    return kLongestReadyLimit;
  }
  return std::chrono::seconds(seconds);
}

HandOff handOffOrClaim(InstancePlace &place, const Request &request,
                       std::chrono::milliseconds limit) {
  // One deadline, the limit plus five seconds of grace, bounds both the first reply of a connected
  // instance and the whole connect-and-claim retry loop.
  const Deadline deadline = after(limit + kReplyGrace);
  for (;;) {
    InstancePlace::Connection connection = place.connect();
    // An endpoint the place does not trust is never written to; the start runs alone.
    if (connection.status == InstancePlace::Connection::Untrusted) {
      return alone(tstrings::MessageBuilder()
                   << "Not handing over to " << place.describe() << ": " << connection.why);
    }
    if (connection.status == InstancePlace::Connection::Connected) {
      const Answer answer = deliver(*connection.channel, request, deadline);
      switch (answer.delivery) {
      case Delivery::Completed: {
        TRACE_LOG("Handed over to " << place.describe() << "; exit code " << answer.exitCode);
        HandOff result;
        result.outcome = HandOff::Completed;
        result.exitCode = answer.exitCode;
        return result;
      }
      case Delivery::Abandoned:
        if (answer.reason == AbandonReason::ListenerClosed) {
          RAISE_ERROR("The running application took the request but closed its listener "
                      "without completing it");
        }
        RAISE_ERROR("The running application took the request but ended without completing it");
      case Delivery::Declined:
      case Delivery::NoReply:
        return alone(tstrings::MessageBuilder()
                     << "The running instance (" << place.describe()
                     << ") was not ready for requests within " << wholeSeconds(limit)
                     << " seconds; starting another one");
      case Delivery::Gone:
        // It ended while it started or stopped: take its place.
        break;
      }
    }

    // Reached when connect found no usable instance or deliver reported Gone.
    InstancePlace::Claim claim = place.claim();
    if (claim.status == InstancePlace::Claim::Claimed) {
      TRACE_LOG("This process is the instance of " << place.describe());
      HandOff result;
      result.outcome = HandOff::Instance;
      result.server = std::move(claim.server);
      return result;
    }
    if (claim.status == InstancePlace::Claim::Squatted) {
      return alone(tstrings::MessageBuilder()
                   << "Cannot serve " << place.describe() << ": " << claim.why);
    }
    // Checked only after a failed claim, so even past the deadline each round still tries to claim
    // once more.
    if (std::chrono::steady_clock::now() >= deadline) {
      return alone(tstrings::MessageBuilder()
                   << "The running instance (" << place.describe() << ") did not answer within "
                   << wholeSeconds(limit) << " seconds; starting another one");
    }
    // Another process has the role but no endpoint yet, or is between
    // its last request and its end.
    std::this_thread::sleep_for(kRetryPause);
  }
}

Participation takePart(const CfgFile &cfgFile, const tstring &imageRoot, const tstring_array &args,
                       const std::function<void(const tstring &)> &tell) {
  Participation result;
  // With the mode off the result is empty: no exit code and no relay, so the start goes on
  // normally.
  if (!isEnabled(cfgFile)) {
    return result;
  }
  const std::chrono::milliseconds limit = readyLimit(cfgFile);
  std::unique_ptr<InstancePlace> place;
  try {
    // A place that cannot be opened turns the mode off for this start only, reported through
    // `tell` rather than raised.
    place = openInstancePlace(imageRoot);
  } catch (const std::runtime_error &e) {
    tell(tstrings::MessageBuilder() << "Single instance is off for this start: " << plainText(e));
    return result;
  }
  HandOff handOff = handOffOrClaim(*place, requestOfThisStart(args), limit);
  switch (handOff.outcome) {
  case HandOff::Completed:
    result.handedOff = handOff.exitCode;
    break;
  case HandOff::Instance:
    try {
      result.relay.reset(
          new InstanceRelay(std::move(handOff.server), place->createEditorEndpoint(), limit));
    } catch (const std::runtime_error &e) {
      // The role goes with the server: a later start may have it.
      tell(tstrings::MessageBuilder() << "Single instance is off for this start: " << plainText(e));
      break;
    }
    // Started only once the relay was built; a construction failure leaves `relay` null and the
    // start alone.
    result.relay->start();
    break;
  case HandOff::Alone:
    tell(handOff.report);
    break;
  }
  return result;
}

void nameEndpointForJvm(CfgFile &cfgFile, const tstring &endpointName) {
  // Copies any java-options already set and appends one more, so earlier options are kept:
  // endpoint "x1" adds "-Dmorv.launcher.endpoint=x1" last.
  const CfgFile::Properties &options = cfgFile.getProperties(CfgFile::javaOptions);
  const auto entry = options.find(CfgFile::javaOptionsProperty);
  tstring_array values;
  if (entry != options.end()) {
    values = entry->second;
  }
  values.push_back(tstring(L"-D") + endpointProperty + L"=" + endpointName);
  cfgFile.setPropertyValue(CfgFile::javaOptions, CfgFile::javaOptionsProperty, values);
}

} // namespace singleinstance
