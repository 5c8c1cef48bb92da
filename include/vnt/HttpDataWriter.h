#pragma once

// SDK-internal: games do not include this header.

#include "io/OutputStream.h"
#include "lang/Ptr.h"

namespace vnt {

// Receive sink of an HTTP transfer: streams the body into an output stream and
// counts its bytes. Hand writeFunc to net::HttpRequest::setReceiveFunction with
// lang::MakeDelegate2; a failing write stops the transfer.
class HttpDataWriter {
 public:
  // Keeps a reference to the stream, released (and so closed when it was the last
  // one) by the destructor.
  explicit HttpDataWriter(io::OutputStream* stream);
  ~HttpDataWriter();
  HttpDataWriter(HttpDataWriter const&) = delete;
  HttpDataWriter& operator=(HttpDataWriter const&) = delete;

  // Writes the chunk and returns `size`; a std::exception from the stream is
  // logged ("Write failed: ...") and answered with 0.
  unsigned long writeFunc(char const* data, unsigned long size);
  unsigned long getDataSize() const { return m_dataSize; }

 private:
  lang::Ptr<io::OutputStream> m_stream;
  unsigned long m_dataSize;
};

}  // namespace vnt
