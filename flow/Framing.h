#pragma once

// SDK-internal: games do not include this header.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vnt/BuildSettings.h"

namespace vnt {
namespace flow {

// The 8-byte header that starts every relay frame, in wire order and width.
// `payloadLength` is held in host order; on the wire it is big-endian.
struct PayloadHeader {
  static size_t const SIZE = 8;

  uint8_t version = 1;
  uint8_t messageType = 0;
  uint16_t reserved = 0;
  uint32_t payloadLength = 0;

  void write(unsigned char* out) const;
  static PayloadHeader read(unsigned char const* in);
};

// One frame: version 1, `type`, reserved 0, then the payload, in one block
// allocated at its final size.
std::vector<unsigned char> buildFrame(uint8_t type, unsigned char const* payload, size_t size);

// Cuts the relay stream, delivered in chunks of any size, back into frames. A
// header announcing a payload above the cap makes the stream unusable: nothing
// more is buffered or delivered until reset().
class FrameReassembler {
 public:
  using FrameHandler = std::function<void(PayloadHeader const&, std::vector<unsigned char>&)>;

  explicit FrameReassembler(uint32_t maxPayload = VNT_FLOW_MAX_PAYLOAD);

  // Appends the chunk and hands every frame it completes to `onFrame`, in stream
  // order (the payload may be moved from). False once the stream is unusable.
  // `onFrame` must not feed or reset this object.
  bool feed(unsigned char const* data, size_t size, FrameHandler const& onFrame);
  // Forgets buffered bytes, a pending header and a failure: a new stream.
  void reset();

  bool failed() const { return m_failed; }
  // Bytes received and not yet delivered, a parsed header included.
  size_t buffered() const;
  uint32_t maxPayload() const { return m_maxPayload; }

 private:
  uint32_t const m_maxPayload;
  std::vector<unsigned char> m_buffer;
  size_t m_start;  // first byte of m_buffer not yet consumed
  PayloadHeader m_header;
  bool m_headerParsed;
  bool m_failed;
};

}  // namespace flow
}  // namespace vnt
