#pragma once

#include <string>
#include <vector>

namespace net {

// Outcome of one completed HTTP exchange.
struct HttpResponse {
  // Status of the final response (after redirects).
  int status = 0;
  // Body of the final response; empty when a receive delegate took it.
  std::string body;
  // URL of the final request after redirects.
  std::string effectiveUrl;
  // Header lines of the final response in arrival order, status line first, each
  // without its line end; empty when a header delegate took them.
  std::vector<std::string> headers;
  // Every cookie the request's cookie engine holds after the exchange, one
  // Netscape cookie-file line each (domain, subdomain flag, path, secure flag,
  // expiry, name, value, separated by tabs).
  std::vector<std::string> cookies;
};

}  // namespace net
