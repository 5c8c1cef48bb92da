// Every reader of the messaging service's replies: any text either reads or
// fails with vnt::Exception status -2; nothing else escapes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "messaging/MessagingJsonParser.h"
#include "vnt/Exception.h"

namespace {

// An exception of another type isn't caught here: it leaves the fuzz target and ends the process,
// which libFuzzer reports as a crash.
void expectReadOrMinus2(std::function<void()> const& read) {
  try {
    read();
  } catch (vnt::Exception const& e) {
    // Aborting makes a wrong status a crash too, so the fuzzer keeps the input that caused it.
    if (e.getStatus() != -2) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  using vnt::MessagingJsonParser;
  // The input has no terminating zero, so the size sets the length; zero bytes inside it reach the
  // readers.
  std::string const text(reinterpret_cast<char const*>(data), size);
  // Each reader has its own guard, so one rejecting the text doesn't keep the next from running.
  expectReadOrMinus2([&] { MessagingJsonParser::actorId(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::messageId(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::messageIds(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::splitObjects(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::toMessage(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::toMessages(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::jsonToMessage(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::toActorInfo(text); });
  expectReadOrMinus2([&] { MessagingJsonParser::fetchManyResponseFromJson(text); });
  return 0;
}
