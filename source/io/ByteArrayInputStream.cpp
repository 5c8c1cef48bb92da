/*
 * Serves an input stream from bytes it owns, copied from memory or drained from another stream.
 * Reads, skips and seeks move one index, which stays between 0 and the data size as long as sizes
 * and counts are not negative. A reset replaces the bytes and rewinds but keeps the description.
 */
#include "io/ByteArrayInputStream.h"

#include <cstring>

#include "lang/Assert.h"

namespace io {

ByteArrayInputStream::ByteArrayInputStream() : m_index(0) {}

ByteArrayInputStream::ByteArrayInputStream(void const* data, int size) : m_index(0) { reset(data, size); }

ByteArrayInputStream::ByteArrayInputStream(InputStream& source)
    : m_description(source.toString()), m_index(0) {
  m_data = toVector(source);
}

ByteArrayInputStream::~ByteArrayInputStream() = default;

void ByteArrayInputStream::reset(void const* data, int size) {
  LANG_ASSERT(size >= 0);
  // Zeroing first means that null data with size 8 gives eight zero bytes.
  m_data.assign(static_cast<size_t>(size), 0);
  if (size > 0 && data) std::memcpy(m_data.data(), data, static_cast<size_t>(size));
  m_index = 0;
}

unsigned char* ByteArrayInputStream::data() { return m_data.empty() ? nullptr : m_data.data(); }

int ByteArrayInputStream::read(void* data, int size) {
  LANG_ASSERT(size >= 0);
  // With 10 bytes and the index at 7, a request for 5 returns 3; at the end it returns 0.
  int const n = size < available() ? size : available();
  if (n > 0) std::memcpy(data, m_data.data() + m_index, static_cast<size_t>(n));
  m_index += n;
  return n;
}

int ByteArrayInputStream::skip(int count) {
  LANG_ASSERT(count >= 0);
  int const n = count < available() ? count : available();
  m_index += n;
  return n;
}

bool ByteArrayInputStream::seek(int offset, SeekMode mode) {
  // The wider type keeps index plus offset from overflowing int. Targets are then clamped: with 10
  // bytes, -3 from the end gives 7 and +3 gives 10.
  long long const size = static_cast<long long>(m_data.size());
  long long target;
  switch (mode) {
    case SEEK_FROM_BEGIN: target = offset; break;
    case SEEK_FROM_CURRENT: target = static_cast<long long>(m_index) + offset; break;
    case SEEK_FROM_END: target = size + offset; break;
    default: return true;
  }
  if (target < 0) target = 0;
  if (target > size) target = size;
  m_index = static_cast<int>(target);
  return true;
}

int ByteArrayInputStream::available() const { return static_cast<int>(m_data.size()) - m_index; }

std::string ByteArrayInputStream::toString() const {
  return m_description.empty() ? std::string("ByteArrayInputStream") : m_description;
}

}  // namespace io
