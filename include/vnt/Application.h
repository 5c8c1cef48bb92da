#pragma once

#include <map>
#include <string>

namespace vnt {

// The game's entry to the SDK: start-up, the per-frame pump, lifecycle reports,
// logging and process-wide defaults. Every operation is static and belongs to the
// host's thread; only the log function given to setLogger runs on other threads.
class Application {
 public:
  // The game's log function: receives one NUL-terminated line per log record, on
  // whichever thread wrote the record, possibly on several threads at once.
  typedef void (*logger)(char const* line);

  // Base URLs of the three cloud environments (HTTPS, no trailing slash). The SDK
  // reads none of them; the game passes one as its server URL.
  static std::string const SERVER_PRODUCTION;
  static std::string const SERVER_STAGING;
  static std::string const SERVER_DEVELOPMENT;

  // Fix the application data folder: the first call of the process wins, later
  // calls only log. Empty names become "Velko" and "Quillet"; a non-empty path is
  // used exactly as given.
  static void initialize(std::string const& publisherName = std::string(),
                         std::string const& productName = std::string());
  static void initializeWithPath(std::string const& absolutePath = std::string());

  // Runs every due deferred call, main-thread callback and timer with the time
  // since the previous update, clamped to 0..0.2 seconds. A call from inside one
  // of those callbacks is refused with an ERROR record and does nothing. Where
  // the desktop windows are in use, it also runs their due GTK work, unblocking.
  static void update();
  // The game runs the default GLib main loop on the thread that calls update:
  // update then leaves the desktop windows' work to that loop.
  static void setHostRunsMainLoop(bool hostRuns);

  // Lifecycle: raise the global events of vnt::Cloud synchronously. activate also
  // restarts the update clock so a long suspension does not arrive as one step.
  static void activate();
  static void suspend();
  static void destroy();
  static void urlOpened(std::string const& url);

  // Installs the game's log function (null drops every record from now on).
  static void setLogger(logger callback);
  // Console logger on standard output.
  static void enableInternalLogger();
  static void disableInternalLogger();

  // Connection timeout for requests without one of their own; 0 or less selects
  // the build's default (30000 ms unless set). Without a call libcurl's own
  // connect limit applies. Every exchange is bounded besides by the stall and
  // time limits of net::HttpRequest.
  static void setRequestTimeout(int milliseconds);
  // Hands the context text to the store providers before returning.
  static void setPaymentContext(std::string const& context);
  // Accepted and ignored.
  static void overwriteServiceConfiguration(std::string const& service, std::string const& key,
                                            std::map<std::string, std::string> const& values);
};

}  // namespace vnt
