// libFuzzer target: every relay control message's decoder over arbitrary bytes.
// What decodes is re-encoded; the re-encoding decodes again to the same bytes
// (packed runs come back unpacked, unknown fields stay after the known ones).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flow/FlowControlMessage.pb.h"

namespace {

namespace control = com::velko::qv::flowrouter::message::control;

void check(bool condition) {
  if (!condition) std::abort();
}

template <class M>
void roundTrip(uint8_t const* data, size_t size) {
  // ParseFromArray without the runtime's log line for a missing required field.
  M message;
  if (!message.ParsePartialFromArray(data, static_cast<int>(size)) || !message.IsInitialized()) return;
  std::string const once = message.SerializeAsString();
  check(once.size() == message.ByteSizeLong());
  M again;
  check(again.ParsePartialFromString(once) && again.IsInitialized());
  check(again.SerializeAsString() == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size > 1 << 16) return 0;
  roundTrip<control::SetRecipientsRequestMessage>(data, size);
  roundTrip<control::HandshakeRequestMessage>(data, size);
  roundTrip<control::SwitchoverRequestMessage>(data, size);
  roundTrip<control::PingRequestMessage>(data, size);
  roundTrip<control::LeftFlowNotificationMessage>(data, size);
  roundTrip<control::JoinFlowNotificationMessage>(data, size);
  roundTrip<control::ResponseMessage>(data, size);
  return 0;
}
