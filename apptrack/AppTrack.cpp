/*
 * Placeholder tracker: the constructor logs a debug note, and the tracking calls accept their
 * arguments and do nothing.
 */
#include "vnt/AppTrack.h"

#include "lang/Log.h"

namespace vnt {

// The placeholder implementation holds no state.
class AppTrack::Impl {};

AppTrack::AppTrack(Params const&) : m_impl(new Impl) {
  LANG_LOG("AppTrack", lang::log::PRIORITY_DEBUG, "NOTE: Using DUMMY implementation of AppTrack");
}

// Must stay below the definition of Impl, because delete needs the complete type.
AppTrack::~AppTrack() { delete m_impl; }

void AppTrack::enableDebugMode() {}
void AppTrack::launch() {}
void AppTrack::signup() {}
void AppTrack::tutorialPassed(int) {}
void AppTrack::playerProgress(int) {}
void AppTrack::freeFormat(std::string const&) {}
void AppTrack::setIsUpgrade(bool) {}
void AppTrack::sale(std::string const&) {}
void AppTrack::saleWithData(void*, void*, int, void*, void*) {}
void AppTrack::saleWithDataAndroid(std::string, std::string, int, std::string, std::string) {}

}  // namespace vnt
