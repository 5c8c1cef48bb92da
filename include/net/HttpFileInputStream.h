#pragma once

#include <string>

#include "io/ByteArrayInputStream.h"
#include "io/InputStream.h"

namespace net {

class HttpRequest;

// A remote file read through the stream interface: the constructor downloads the
// whole body with one blocking GET (on the calling thread) and insists on status
// 200; every read is then served from memory, and the network is never touched
// again.
//
// Construction throws net::HttpRequestException: libcurl's message when the
// transfer fails, "Creating HttpFileInputStream failed with status: {0} URL: {1}"
// for any other final status.
class HttpFileInputStream : public io::InputStream {
 public:
  explicit HttpFileInputStream(std::string const& url);
  // Downloads with the caller's request, so its headers, cookies, timeout and
  // delegates apply; the request stays the caller's.
  HttpFileInputStream(std::string const& url, HttpRequest& request);
  ~HttpFileInputStream() override;

  int read(void* data, int size) override;
  int skip(int count) override;
  bool seek(int offset, SeekMode mode) override;
  int available() const override;
  // The URL given, not the one reached after redirects.
  std::string toString() const override;

 private:
  void download(HttpRequest& request);

  io::ByteArrayInputStream m_data;
  std::string m_url;
};

}  // namespace net
