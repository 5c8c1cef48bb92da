/*
 * Turns payloads into length-prefixed frames and cuts a byte stream back into them. Both
 * directions share one fixed header layout, big-endian. The reassembler keeps unread bytes between
 * feeds, so a frame may arrive split anywhere, and an oversized length stops it until reset.
 */
#include "flow/Framing.h"

namespace vnt {
namespace flow {

namespace {
// Consumed bytes are cut from the front of the buffer once they are this many
// and at least half of it: a long stream moves each byte a bounded number of times.
size_t const COMPACT_THRESHOLD = 64 * 1024;
}  // namespace

void PayloadHeader::write(unsigned char* out) const {
  out[0] = version;
  out[1] = messageType;
  out[2] = static_cast<unsigned char>(reserved >> 8);
  out[3] = static_cast<unsigned char>(reserved);
  // Most significant byte first: a length of 300 goes out as 0, 0, 1, 44.
  out[4] = static_cast<unsigned char>(payloadLength >> 24);
  out[5] = static_cast<unsigned char>(payloadLength >> 16);
  out[6] = static_cast<unsigned char>(payloadLength >> 8);
  out[7] = static_cast<unsigned char>(payloadLength);
}

PayloadHeader PayloadHeader::read(unsigned char const* in) {
  PayloadHeader header;
  header.version = in[0];
  header.messageType = in[1];
  header.reserved = static_cast<uint16_t>((in[2] << 8) | in[3]);
  // Widened before shifting, since a top byte of 128 or more would overflow a signed int.
  header.payloadLength = (static_cast<uint32_t>(in[4]) << 24) | (static_cast<uint32_t>(in[5]) << 16) |
                         (static_cast<uint32_t>(in[6]) << 8) | static_cast<uint32_t>(in[7]);
  return header;
}

std::vector<unsigned char> buildFrame(uint8_t type, unsigned char const* payload, size_t size) {
  PayloadHeader header;
  header.messageType = type;
  header.payloadLength = static_cast<uint32_t>(size);
  std::vector<unsigned char> frame(PayloadHeader::SIZE + size);
  header.write(frame.data());
  // An empty payload is never dereferenced, so its pointer may be null.
  if (size > 0) std::copy(payload, payload + size, frame.begin() + PayloadHeader::SIZE);
  return frame;
}

FrameReassembler::FrameReassembler(uint32_t maxPayload)
    : m_maxPayload(maxPayload), m_start(0), m_headerParsed(false), m_failed(false) {}

void FrameReassembler::reset() {
  m_buffer.clear();
  m_start = 0;
  m_header = PayloadHeader();
  m_headerParsed = false;
  m_failed = false;
}

size_t FrameReassembler::buffered() const {
  // A parsed header is already behind m_start, so its bytes are added back while its payload is
  // awaited.
  return m_buffer.size() - m_start + (m_headerParsed ? PayloadHeader::SIZE : 0);
}

bool FrameReassembler::feed(unsigned char const* data, size_t size, FrameHandler const& onFrame) {
  if (m_failed) return false;
  m_buffer.insert(m_buffer.end(), data, data + size);
  for (;;) {
    size_t available = m_buffer.size() - m_start;
    if (!m_headerParsed) {
      if (available < PayloadHeader::SIZE) break;
      m_header = PayloadHeader::read(m_buffer.data() + m_start);
      m_start += PayloadHeader::SIZE;
      available -= PayloadHeader::SIZE;
      m_headerParsed = true;
      // A payload of exactly m_maxPayload still passes; frames cut earlier in this call have
      // already been delivered.
      if (m_header.payloadLength > m_maxPayload) {
        // No resynchronisation is possible: the rest of the stream is noise.
        m_failed = true;
        m_headerParsed = false;
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        m_start = 0;
        return false;
      }
    }
    // The parsed header stays in m_header, so the next feed resumes at the payload. A zero length
    // passes at once.
    if (available < m_header.payloadLength) break;
    auto const first = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start);
    std::vector<unsigned char> payload(first, first + m_header.payloadLength);
    m_start += m_header.payloadLength;
    // State moves past the frame before the handler runs, so a reset() inside it leaves an empty
    // buffer and the loop ends.
    PayloadHeader const header = m_header;
    m_header = PayloadHeader();
    m_headerParsed = false;
    onFrame(header, payload);
  }
  if (m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = 0;
  } else if (m_start >= COMPACT_THRESHOLD && m_start * 2 >= m_buffer.size()) {
    // With 70,000 of 100,000 bytes consumed, the remaining 30,000 move to the front.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  return true;
}

}  // namespace flow
}  // namespace vnt
