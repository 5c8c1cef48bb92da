/*
 * Copies a file into memory up to a limit and serves it to protobuf from there, with m_position
 * marking what was read or skipped.
 */
#include "analytics/StringInputStream.h"

#include <algorithm>
#include <cstring>

#include "io/AppDataInputStream.h"

namespace vnt {
namespace analytics {

StringInputStream::StringInputStream(io::AppDataInputStream& input, std::size_t limit) : m_position(0), m_cut(false) {
  char buffer[16 * 1024];
  for (int n; (n = input.read(buffer, sizeof buffer)) > 0;) {
    std::size_t const count = static_cast<std::size_t>(n);
    // m_bytes never grows past limit, so the subtraction cannot wrap. With limit 20000 and 16384
    // bytes held, another full buffer adds 3616 and sets m_cut; a file of exactly 20000 leaves it
    // false.
    if (count > limit - m_bytes.size()) {
      m_bytes.append(buffer, limit - m_bytes.size());
      m_cut = true;
      break;
    }
    m_bytes.append(buffer, count);
  }
}

int StringInputStream::Read(void* buffer, int size) {
  // A negative size counts as 0, and at the end the result is 0, which protobuf takes as end of
  // file.
  std::size_t const count = std::min(static_cast<std::size_t>(std::max(size, 0)), m_bytes.size() - m_position);
  std::memcpy(buffer, m_bytes.data() + m_position, count);
  m_position += count;
  return static_cast<int>(count);
}

int StringInputStream::Skip(int count) {
  std::size_t const skipped = std::min(static_cast<std::size_t>(std::max(count, 0)), m_bytes.size() - m_position);
  m_position += skipped;
  return static_cast<int>(skipped);
}

}  // namespace analytics
}  // namespace vnt
