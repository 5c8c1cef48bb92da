#pragma once

#include "lang/Log.h"

namespace vnt {

// The log bridge to the game's log function (vnt::Application::setLogger). Each
// record becomes one line: "[PRIORITY] (tag): message\n", "[PRIORITY]: message\n"
// without a tag, "message\n" for a record without a source file. Runs on whichever
// thread logs; each record builds its own line and reads the function once, so
// replacing the function while others log is safe.
class TarvixLogger : public lang::log::Listener {
 public:
  // Registers itself as a log listener; the destructor unregisters it.
  TarvixLogger();
  ~TarvixLogger() override;
  TarvixLogger(TarvixLogger const&) = delete;
  TarvixLogger& operator=(TarvixLogger const&) = delete;

  void onLogEvent(lang::log::Event const& record) override;
  // Registers again (harmless: a listener is registered once).
  void startListener();
};

}  // namespace vnt
