#include "vnt/Application.h"

#include <algorithm>
#include <cstdlib>

#include "core/CloudDetail.h"
#include "framework/StdoutLogger.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/ScopeExit.h"
#include "lang/System.h"
#include "source/pf/Desktop.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/payment/PaymentProviderListener.h"
#include "vnt/Social.h"
#include "vnt/TarvixLogger.h"

namespace vnt {

std::string const Application::SERVER_PRODUCTION = "https://" VNT_SERVER_HOST_PRODUCTION;
std::string const Application::SERVER_STAGING = "https://" VNT_SERVER_HOST_STAGING;
std::string const Application::SERVER_DEVELOPMENT = "https://" VNT_SERVER_HOST_DEVELOPMENT;

namespace {

// Host's thread only, like every operation here.
int64_t (*s_clock)() = &lang::System::currentTimeMillis;
int64_t s_previousUpdate = 0;  // 0 at load: the first update measures the whole uptime
framework::StdoutLogger* s_consoleLogger = nullptr;

// The log bridge is never freed: detached workers may still be logging through it
// while the process exits. At exit it leaves the listener set and drops the game's
// function, which is what destroying it would do.
TarvixLogger* s_logBridge = nullptr;

void retireLogBridge() {
  detail::setLogCallback(nullptr);
  lang::log::removeListener(s_logBridge);
}

}  // namespace

namespace detail {

void setUpdateClock(int64_t (*clock)()) { s_clock = clock ? clock : &lang::System::currentTimeMillis; }

void resetUpdateClock() { s_previousUpdate = 0; }

int64_t updateClockMillis() { return s_clock(); }

}  // namespace detail

void Application::initialize(std::string const& publisherName, std::string const& productName) {
  Cloud::initDefaultPaths(Cloud::AppMetaData(publisherName, productName));
}

void Application::initializeWithPath(std::string const& absolutePath) {
  Cloud::initDefaultPaths(Cloud::AppMetaData(absolutePath));
}

void Application::update() {
  // Calling update from one of its own callbacks would start a pass of the
  // deferred-call queue inside the running one, which the queue refuses by ending
  // the process: the nested call is refused here instead.
  static bool s_updating = false;
  if (s_updating) {
    LANG_LOG("CloudSdk", lang::log::PRIORITY_ERROR, "vnt::Application::update called from inside update: refused");
    return;
  }
  s_updating = true;
  auto done = lang::ScopeHelper() += [] { s_updating = false; };
  int64_t const now = s_clock();
  float const elapsed = static_cast<float>(now - s_previousUpdate) * 0.001f;
  float const step = std::max(0.0f, std::min(elapsed, 0.2f));
  lang::event::process(step);
  pf::desktop::iterate();
  s_previousUpdate = now;
  detail::rethrowLogFailure();
}

void Application::setHostRunsMainLoop(bool hostRuns) { pf::desktop::setHostRunsMainLoop(hostRuns); }

void Application::activate() {
  s_previousUpdate = s_clock();
  lang::event::call(Cloud::CIRRANT_ACTIVATE);
}

void Application::suspend() { lang::event::call(Cloud::CIRRANT_SUSPEND); }

void Application::destroy() { lang::event::call(Cloud::CIRRANT_DESTROY); }

void Application::urlOpened(std::string const& url) {
  Social::AppLinkData appLinkData;
  // Neither the answer nor what it writes into the link data is used here.
  Social::getInstance()->onOpenUrl(url, &appLinkData);
  lang::event::call(Cloud::CIRRANT_URL_OPENED, url);
}

void Application::setLogger(logger callback) {
  if (!s_logBridge) {
    s_logBridge = new TarvixLogger;
    std::atexit(&retireLogBridge);
  }
  s_logBridge->startListener();
  detail::setLogCallback(callback);
}

void Application::enableInternalLogger() {
  if (!s_consoleLogger) s_consoleLogger = new framework::StdoutLogger;
}

void Application::disableInternalLogger() {
  delete s_consoleLogger;
  s_consoleLogger = nullptr;
}

void Application::setRequestTimeout(int milliseconds) { Cloud::setRequestTimeout(milliseconds); }

void Application::setPaymentContext(std::string const& context) {
  lang::event::call(payment::PaymentProviderListener::PAYMENT_CONTEXT, context);
}

void Application::overwriteServiceConfiguration(std::string const&, std::string const&,
                                                std::map<std::string, std::string> const&) {}

}  // namespace vnt
