// libFuzzer target: the frame reassembler over arbitrary bytes and chunkings.
//
// Input byte 0 picks the mode and byte 1 seeds the chunk sizes. Mode "raw" feeds
// the rest as a stream: no payload passes the cap, and every byte fed is either
// delivered (header and payload) or still buffered, until the stream fails. Mode
// "frames" reads the rest as frames (type, length, payload bytes), builds a
// well-formed stream with the frame builder and checks that exactly those frames
// come out, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "flow/Framing.h"

namespace {

uint32_t const CAP = 300;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Chunker {
  uint32_t state;
  size_t next(size_t left) {
    state = state * 1103515245u + 12345u;
    size_t const size = 1 + (state >> 16) % 97;
    return size < left ? size : left;
  }
};

struct Frame {
  uint8_t type;
  std::vector<unsigned char> payload;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 2) return 0;
  bool const framesMode = data[0] & 1;
  Chunker chunker{data[1]};
  data += 2;
  size -= 2;

  std::vector<unsigned char> stream;
  std::vector<Frame> sent;
  if (framesMode) {
    size_t at = 0;
    while (at + 2 <= size) {
      Frame frame{data[at], {}};
      size_t length = data[at + 1];
      at += 2;
      if (length > size - at) length = size - at;
      frame.payload.assign(data + at, data + at + length);
      at += length;
      std::vector<unsigned char> const bytes = vnt::flow::buildFrame(frame.type, frame.payload.data(), length);
      stream.insert(stream.end(), bytes.begin(), bytes.end());
      sent.push_back(frame);
    }
  } else {
    stream.assign(data, data + size);
  }

  vnt::flow::FrameReassembler reassembler(CAP);
  std::vector<Frame> received;
  size_t deliveredBytes = 0;
  size_t fed = 0;
  bool ok = true;
  while (fed < stream.size()) {
    size_t const chunk = chunker.next(stream.size() - fed);
    bool const accepted = reassembler.feed(
        stream.data() + fed, chunk, [&](vnt::flow::PayloadHeader const& header, std::vector<unsigned char>& payload) {
          check(payload.size() == header.payloadLength);
          check(payload.size() <= CAP);
          deliveredBytes += vnt::flow::PayloadHeader::SIZE + payload.size();
          received.push_back(Frame{header.messageType, payload});
        });
    fed += chunk;
    check(accepted == !reassembler.failed());
    if (!accepted) {
      ok = false;
      break;
    }
    check(deliveredBytes + reassembler.buffered() == fed);
  }

  if (framesMode) {
    check(ok);
    check(received.size() == sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      check(received[i].type == sent[i].type);
      check(received[i].payload == sent[i].payload);
    }
    check(reassembler.buffered() == 0);
  }
  return 0;
}
