#pragma once

#include <functional>
#include <string>

#include "lang/Event.h"

namespace net {
class HttpRequest;
}

namespace vnt {

class HttpClient;

// Process-wide state shared by every service: the data folder, the default
// connection timeout, the shared HTTP client, the request factory and the global
// lifecycle events.
namespace Cloud {

// Where the application keeps its files: a publisher and product folder under the
// platform's application-support folder, or a complete folder chosen by the game.
struct AppMetaData {
  AppMetaData(std::string const& publisher, std::string const& product)
      : publisherName(publisher), productName(product) {}
  explicit AppMetaData(std::string const& path) : absolutePath(path) {}

  std::string publisherName;
  std::string productName;
  std::string absolutePath;
};

// Chooses, creates (0700, with its parents) and publishes the data folder once per
// process; later calls only log. With no application-support folder on the
// platform nothing is published and files stay relative to ".".
void initDefaultPaths(AppMetaData data);

// Default connection timeout in milliseconds: 0 until setRequestTimeout, which
// stores the build's default (VNT_REQUEST_TIMEOUT_DEFAULT_MS, 30000 unless set)
// for 0 or less. Read by worker threads.
void setRequestTimeout(int milliseconds);
int requestTimeout();
// requestTimeout(), or the build's default while it is 0.
int requestTimeoutOrDefault();

bool isEnabled();
// The distribution channel used when the game configures none: "Apple".
std::string getDistributionChannel();

// The one shared HTTP client; never null, never changes, safe from any thread.
HttpClient* getClientInstance();

// Replaces the factory behind allocateHttpRequest (an empty function clears it).
// Set on the host's thread before requests start.
void setHttpRequestProxy(std::function<net::HttpRequest*()> factory);
// The factory's request when one is set, else a new net::HttpRequest; the caller
// owns it.
net::HttpRequest* allocateHttpRequest();

// Whether the channel's web view may be loaded ahead of time on this device model.
bool isWebViewPreloadEnabled();

// Global lifecycle events, raised synchronously by vnt::Application.
extern lang::event::Event<void()> CIRRANT_ACTIVATE;
extern lang::event::Event<void()> CIRRANT_SUSPEND;
extern lang::event::Event<void()> CIRRANT_DESTROY;
extern lang::event::Event<void(std::string const&)> CIRRANT_URL_OPENED;

}  // namespace Cloud
}  // namespace vnt
