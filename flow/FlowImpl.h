#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <vector>

#include "flow/Framing.h"
#include "vnt/Flow.h"

namespace vnt {

class Flow::Impl {
 public:
  using PayloadHeader = flow::PayloadHeader;

  // The frame types of the relay stream (the header's `messageType`).
  enum FlowMessageType {
    HANDSHAKE_REQUEST = 0,
    DATA = 1,
    SET_RECIPIENTS_REQUEST = 2,
    SWITCHOVER_REQUEST = 3,
    RESPONSE = 4,
    PING_REQUEST = 5,
    LEFT_FLOW_NOTIFICATION = 6,
    JOIN_FLOW_NOTIFICATION = 7
  };

  // One frame of `type` around the payload (a control message already encoded,
  // or the players' bytes unchanged).
  static std::vector<unsigned char> buildFrame(FlowMessageType type, std::vector<unsigned char> const& payload) {
    return flow::buildFrame(static_cast<uint8_t>(type), payload.data(), payload.size());
  }
};

}  // namespace vnt
