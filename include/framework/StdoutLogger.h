#pragma once

#include "lang/Log.h"

namespace framework {

// Prints every log record to standard output, one printf per record, whatever its
// priority or tag. Registers itself on construction and unregisters on
// destruction.
class StdoutLogger : public lang::log::Listener {
 public:
  StdoutLogger();
  ~StdoutLogger() override;
  StdoutLogger(StdoutLogger const&) = delete;
  StdoutLogger& operator=(StdoutLogger const&) = delete;

  void onLogEvent(lang::log::Event const& record) override;
};

}  // namespace framework
