#include "analytics/StringInputStream.h"

#include <algorithm>
#include <cstring>

#include "io/AppDataInputStream.h"

namespace vnt {
namespace analytics {

StringInputStream::StringInputStream(io::AppDataInputStream& input) : m_position(0) {
  char buffer[16 * 1024];
  for (int n; (n = input.read(buffer, sizeof buffer)) > 0;) m_bytes.append(buffer, static_cast<std::size_t>(n));
}

int StringInputStream::Read(void* buffer, int size) {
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
