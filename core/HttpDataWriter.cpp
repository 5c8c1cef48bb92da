/*
 * Passes received data to an output stream and totals the bytes; a stream exception is logged and
 * reported as 0 bytes taken.
 */
#include "vnt/HttpDataWriter.h"

#include <climits>
#include <exception>

#include "lang/Log.h"

namespace vnt {

HttpDataWriter::HttpDataWriter(io::OutputStream* stream) : m_stream(stream), m_dataSize(0) {}

HttpDataWriter::~HttpDataWriter() {}

unsigned long HttpDataWriter::writeFunc(char const* data, unsigned long size) {
  try {
    // The stream takes int sizes.
    unsigned long done = 0;
    while (done < size) {
      // With a 32-bit int, 3000000000 bytes go out as 2147483647 and then 852516353.
      unsigned long const piece = size - done < static_cast<unsigned long>(INT_MAX) ? size - done : INT_MAX;
      m_stream->write(data + done, static_cast<int>(piece));
      done += piece;
    }
  } catch (std::exception const& e) {
    LANG_LOG("HttpDataWriter", lang::log::PRIORITY_ERROR, "Write failed: %s", e.what());
    return 0;
  }
  m_dataSize += size;
  return size;
}

}  // namespace vnt
