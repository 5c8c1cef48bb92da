/*
 * Compresses and decompresses protobuf zero-copy streams with zlib, through one 64 KB buffer per
 * object. The writer lends its buffer through Next() and deflates those bytes only at the
 * following Next() or at Close(), straight into blocks borrowed from the stream below. The reader
 * inflates into its buffer when Next() finds nothing backed up, and lends out the result. The
 * stream below must outlive either object, since both destructors may still call it.
 */
#include "analytics/GzipStreams.h"

#include <cstring>

namespace vnt {
namespace analytics {

namespace {
int const BUFFER_SIZE = 64 * 1024;
int const WINDOW_BITS = 15;
int const GZIP_FRAMING = 16;  // added to the window bits: gzip header and trailer
int const ANY_FRAMING = 32;   // inflate: detect gzip or zlib
int const MEMORY_LEVEL = 8;
}  // namespace

GzipOutputStream::GzipOutputStream(google::protobuf::io::ZeroCopyOutputStream* sub, Format format, int level)
    : m_sub(sub),
      m_zs(),
      m_ok(true),
      m_closed(false),
      m_input(BUFFER_SIZE),
      m_pending(0),
      m_out(nullptr),
      m_outSize(0),
      m_byteCount(0) {
  int const bits = WINDOW_BITS + (format == GZIP ? GZIP_FRAMING : 0);
  m_ok = deflateInit2(&m_zs, level, Z_DEFLATED, bits, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipOutputStream::~GzipOutputStream() {
  Close();
  deflateEnd(&m_zs);
}

// Deflates the m_pending bytes of m_input; room left in the borrowed block stays in m_out and
// m_outSize for the next call. Without a flush the loop ends once zlib has taken all the input,
// though zlib may still hold output back. Z_FINISH keeps borrowing blocks until the trailer is
// out.
bool GzipOutputStream::compress(int flush) {
  m_zs.next_in = m_input.data();
  m_zs.avail_in = static_cast<uInt>(m_pending);
  for (;;) {
    if (m_outSize == 0) {
      void* data = nullptr;
      int size = 0;
      do {
        if (!m_sub->Next(&data, &size)) return m_ok = false;
      } while (size == 0);
      m_out = static_cast<unsigned char*>(data);
      m_outSize = size;
    }
    m_zs.next_out = m_out;
    m_zs.avail_out = static_cast<uInt>(m_outSize);
    int const result = deflate(&m_zs, flush);
    if (result == Z_STREAM_ERROR) return m_ok = false;
    int const written = m_outSize - static_cast<int>(m_zs.avail_out);
    m_out += written;
    m_outSize -= written;
    if (flush == Z_FINISH ? result == Z_STREAM_END : m_zs.avail_in == 0) break;
  }
  m_pending = 0;
  return true;
}

bool GzipOutputStream::Next(void** data, int* size) {
  if (!m_ok || m_closed) return false;
  if (m_pending > 0 && !compress(Z_NO_FLUSH)) return false;
  // The whole buffer counts as written until BackUp() says otherwise: 65536 bytes lent and
  // BackUp(65000) leave 536 to deflate.
  m_pending = static_cast<int>(m_input.size());
  *data = m_input.data();
  *size = m_pending;
  m_byteCount += m_pending;
  return true;
}

void GzipOutputStream::BackUp(int count) {
  m_pending -= count;
  m_byteCount -= count;
}

bool GzipOutputStream::Close() {
  if (m_closed) return m_ok;
  m_closed = true;
  if (!m_ok) return false;
  if (!compress(Z_FINISH)) return false;
  // Returns the unwritten tail of the last block, which the stream below would otherwise count as
  // output.
  if (m_outSize > 0) m_sub->BackUp(m_outSize);
  m_outSize = 0;
  return true;
}

GzipInputStream::GzipInputStream(google::protobuf::io::ZeroCopyInputStream* sub)
    : m_sub(sub),
      m_zs(),
      m_started(false),
      m_ended(false),
      m_error(false),
      m_output(BUFFER_SIZE),
      m_lastStart(0),
      m_lastSize(0),
      m_backedUp(0),
      m_byteCount(0) {
  m_error = inflateInit2(&m_zs, WINDOW_BITS + ANY_FRAMING) != Z_OK;
}

GzipInputStream::~GzipInputStream() {
  // Input read ahead but not inflated goes back to the source.
  if (m_zs.avail_in > 0) m_sub->BackUp(static_cast<int>(m_zs.avail_in));
  inflateEnd(&m_zs);
}

bool GzipInputStream::inflateMore() {
  m_zs.next_out = m_output.data();
  m_zs.avail_out = static_cast<uInt>(m_output.size());
  // Repeats until there is some output, because a gzip header or a small input block can be
  // consumed without yielding a byte.
  while (m_zs.avail_out == m_output.size()) {
    if (m_ended || m_error) return false;
    if (m_zs.avail_in == 0) {
      void const* data = nullptr;
      int size = 0;
      if (!m_sub->Next(&data, &size)) {
        // Input ended: clean before the first byte, truncated inside the stream.
        if (m_started) m_error = true;
        m_ended = true;
        return false;
      }
      m_zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
      m_zs.avail_in = static_cast<uInt>(size);
      if (size == 0) continue;
      m_started = true;
    }
    int const result = inflate(&m_zs, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      m_ended = true;
      // Leaves the loop rather than returning false, so bytes inflated together with the end are
      // still delivered; the following call then stops on m_ended.
      break;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      m_error = true;
      return false;
    }
  }
  return m_zs.avail_out < m_output.size();
}

bool GzipInputStream::Next(void const** data, int* size) {
  if (m_backedUp > 0) {
    // A block of 100 bytes after BackUp(30) is lent again from offset 70 with size 30; BackUp(10)
    // after that gives offset 90, size 10.
    m_lastStart = m_lastStart + m_lastSize - m_backedUp;
    m_lastSize = m_backedUp;
    m_backedUp = 0;
  } else {
    if (!inflateMore()) return false;
    m_lastStart = 0;
    m_lastSize = static_cast<int>(m_output.size() - m_zs.avail_out);
  }
  *data = m_output.data() + m_lastStart;
  *size = m_lastSize;
  m_byteCount += m_lastSize;
  return true;
}

void GzipInputStream::BackUp(int count) {
  m_backedUp = count;
  m_byteCount -= count;
}

bool GzipInputStream::Skip(int count) {
  while (count > 0) {
    void const* data = nullptr;
    int size = 0;
    if (!Next(&data, &size)) return false;
    if (size > count) {
      BackUp(size - count);
      return true;
    }
    count -= size;
  }
  return true;
}

}  // namespace analytics
}  // namespace vnt
