#pragma once

#include "lang/Exception.h"

namespace net {

// A failed HTTP transfer (no answer, TLS refused, aborted by a delegate) or a
// misuse of net::HttpRequest. An HTTP status, 4xx and 5xx included, is never one.
class HttpRequestException : public lang::Exception {
 public:
  explicit HttpRequestException(lang::Format const& message) : lang::Exception(message) {}
  HttpRequestException(HttpRequestException const&) = default;
  ~HttpRequestException() override;
};

}  // namespace net
