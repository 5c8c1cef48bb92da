#include "framework/StdoutLogger.h"

#include <cstdio>

namespace framework {

namespace {

// Colour highlighting is built in but switched off.
bool supports_color() { return false; }

}  // namespace

StdoutLogger::StdoutLogger() { lang::log::addListener(this); }

StdoutLogger::~StdoutLogger() { lang::log::removeListener(this); }

void StdoutLogger::onLogEvent(lang::log::Event const& record) {
  char const* prefix = "";
  char const* suffix = "";
  if (supports_color()) {
    suffix = "\x1b[0m";
    if (record.priority == lang::log::PRIORITY_ERROR)
      prefix = "\x1b[1m\x1b[31m";
    else if (record.priority == lang::log::PRIORITY_WARNING)
      prefix = "\x1b[1m\x1b[33m";
  }
  // One printf per record, so records of different threads do not interleave.
  if (!record.file)
    std::printf("%s%s%s", prefix, record.message.c_str(), suffix);
  else if (record.tag.empty())
    std::printf("%s[%s]: %s\n%s", prefix, lang::log::priorityToString(record.priority), record.message.c_str(),
                suffix);
  else
    std::printf("%s[%s] (%s): %s\n%s", prefix, lang::log::priorityToString(record.priority), record.tag.c_str(),
                record.message.c_str(), suffix);
}

}  // namespace framework
