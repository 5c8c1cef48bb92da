/*
 * Serves the body of an HTTP GET as a seekable input stream. The constructors download the whole
 * body before they return, and the reading methods then work on m_data without further network
 * traffic. A failed download throws out of the constructor, so no half-filled stream exists.
 */
#include "net/HttpFileInputStream.h"

#include <climits>

#include "lang/Format.h"
#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"

namespace net {

HttpFileInputStream::HttpFileInputStream(std::string const& url) : m_url(url) {
  HttpRequest request;
  download(request);
}

// Sends the download through the caller's request object instead of a fresh one.
HttpFileInputStream::HttpFileInputStream(std::string const& url, HttpRequest& request) : m_url(url) {
  download(request);
}

HttpFileInputStream::~HttpFileInputStream() = default;

void HttpFileInputStream::download(HttpRequest& request) {
  HttpResponse const response = request.get(m_url);
  // Other success codes, such as 204, are refused too.
  if (response.status != 200)
    throw HttpRequestException(
        lang::Format("Creating HttpFileInputStream failed with status: {0} URL: {1}", response.status, m_url));
  // Stream sizes are int: a larger body cannot be served.
  if (response.body.size() > static_cast<size_t>(INT_MAX))
    throw HttpRequestException(
        lang::Format("Creating HttpFileInputStream failed: body too large URL: {0}", m_url));
  // The check above keeps this cast exact: a body of 3000000000 bytes would not fit an int.
  m_data.reset(response.body.data(), static_cast<int>(response.body.size()));
}

int HttpFileInputStream::read(void* data, int size) { return m_data.read(data, size); }
int HttpFileInputStream::skip(int count) { return m_data.skip(count); }
bool HttpFileInputStream::seek(int offset, SeekMode mode) { return m_data.seek(offset, mode); }
int HttpFileInputStream::available() const { return m_data.available(); }
std::string HttpFileInputStream::toString() const { return m_url; }

}  // namespace net
