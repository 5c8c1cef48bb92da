#include "vnt/TarvixLogger.h"

#include <atomic>
#include <string>

#include "core/CloudDetail.h"

namespace vnt {

namespace {

// Read once at the start of every record, so a record under way still reaches the
// function it started with.
std::atomic<void (*)(char const*)> s_callback(nullptr);

}  // namespace

namespace detail {

void setLogCallback(void (*callback)(char const*)) { s_callback.store(callback, std::memory_order_release); }

}  // namespace detail

TarvixLogger::TarvixLogger() { lang::log::addListener(this); }

TarvixLogger::~TarvixLogger() { lang::log::removeListener(this); }

void TarvixLogger::startListener() { lang::log::addListener(this); }

void TarvixLogger::onLogEvent(lang::log::Event const& record) {
  void (*callback)(char const*) = s_callback.load(std::memory_order_acquire);
  if (!callback) return;
  // The line lives in this call only: records of other threads, or a record
  // written from inside the callback, build their own.
  std::string line;
  if (record.file) {
    char const* priority = lang::log::priorityToString(record.priority);
    line.reserve(record.message.size() + record.tag.size() + 16);
    line.append("[").append(priority).append("]");
    if (!record.tag.empty()) line.append(" (").append(record.tag).append(")");
    line.append(": ").append(record.message).append("\n");
  } else {
    line.reserve(record.message.size() + 1);
    line.append(record.message).append("\n");
  }
  callback(line.c_str());
}

}  // namespace vnt
