/*
 * Decides from the device's model string whether web view preloading is on. The public query reads
 * the model through a fresh pf::DeviceInfo on each call and hands it to the rule, which tries
 * three device families in turn, logs the outcome and returns at the first match. The rule depends
 * on nothing but its argument and keeps no state.
 */
#include <string>

#include "core/CloudDetail.h"
#include "lang/Log.h"
#include "pf/DeviceInfo.h"
#include "vnt/Cloud.h"

namespace vnt {

namespace {

// Whether `model` starts with `prefix` and the single character after it is at
// least `bound` (as text: "iPhone10,3" compares its "1").
bool atLeast(std::string const& model, char const* prefix, char bound) {
  std::string const p(prefix);
  // The size test guards the index below: the bare "iPad" has no character to compare and is
  // refused, while "iPad2,1" meets a bound of '2'.
  return model.size() > p.size() && model.compare(0, p.size(), p) == 0 &&
         static_cast<unsigned char>(model[p.size()]) >= static_cast<unsigned char>(bound);
}

}  // namespace

namespace detail {

bool webViewPreloadRule(std::string const& model) {
  LANG_LOG("CloudSdk", lang::log::PRIORITY_DEBUG, "isWebViewPreloadEnabled: iOS model: %s\n", model.c_str());
  if (atLeast(model, "iPhone", '3')) {
    LANG_LOG("CloudSdk", lang::log::PRIORITY_DEBUG,
             "isWebViewPreloadEnabled: webview preload is enabled for this iPhone model\n");
    return true;
  }
  if (atLeast(model, "iPad", '2')) {
    LANG_LOG("CloudSdk", lang::log::PRIORITY_DEBUG,
             "isWebViewPreloadEnabled: webview preload is enabled for this iPad model\n");
    return true;
  }
  if (atLeast(model, "iPod", '5')) {
    LANG_LOG("CloudSdk", lang::log::PRIORITY_DEBUG,
             "isWebViewPreloadEnabled: webview preload is enabled for this iPod model\n");
    return true;
  }
  LANG_LOG("CloudSdk", lang::log::PRIORITY_DEBUG,
           "isWebViewPreloadEnabled: webview preload is not enabled for this model\n");
  return false;
}

}  // namespace detail

namespace Cloud {

bool isWebViewPreloadEnabled() { return detail::webViewPreloadRule(pf::DeviceInfo().getModel()); }

}  // namespace Cloud
}  // namespace vnt
