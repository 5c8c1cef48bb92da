// A fetch reply of 1,000 messages, five custom members each, read into
// vnt::Message values by the messaging reader, against nlohmann/json read into
// plain structs with the same rules; ends with the ratio of messages per second
// over interleaved repetitions (bench/SideBySide.h).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "SideBySide.h"
#include "messaging/MessagingJsonParser.h"
#include "vnt/Message.h"

namespace {

// The generator and both items-per-second counts use this, so changing it keeps the reported rates
// right.
int const MESSAGES = 1000;

// Builds the same text on every run. Message 18 gets cursor 1000018, sender account-1 (18 % 17),
// timestamp 1700000024066, priority 3, topic match-18, read false and ttl 86418.
std::string fetchReply() {
  std::string s = "{\"messages\":[";
  for (int i = 0; i < MESSAGES; ++i) {
    std::string const n = std::to_string(i);
    s += (i ? "," : "") + std::string("{\"cursor\":\"") + std::to_string(1000000 + i) +
         "\",\"message\":{\"class\":\"chat\",\"id\":\"msg-" + n + "\",\"from\":\"account-" + std::to_string(i % 17) +
         "\",\"sender\":\"account-" + std::to_string(i % 17) + "\",\"content\":\"Hello there, this is message " + n +
         " of the inbox\",\"timestamp\":" + std::to_string(1700000000000LL + i * 1337) + ",\"priority\":" +
         std::to_string(i % 5) + ",\"topic\":\"match-" + std::to_string(i % 40) + "\",\"read\":" +
         (i % 2 ? "true" : "false") + ",\"locale\":\"en_GB\",\"ttl\":" + std::to_string(86400 + i) + "}}";
  }
  return s + "]}";
}

// Built on the first call, which main makes before any benchmark runs, so generating the text
// never falls inside a timed loop.
std::string const& reply() {
  static std::string const text = fetchReply();
  return text;
}

// The plain struct the other library fills.
struct PlainMessage {
  std::string messageType, id, cursor, creatorId, senderId, content;
  // In seconds: the reply carries milliseconds, which the reader divides by 1000.
  long long timestamp = 0;
  // Values that were not JSON strings are kept as their JSON text, so priority 3 becomes "3" and
  // read becomes "true".
  std::map<std::string, std::string> custom;
};

// Parses the whole document first, then copies fields out. A missing "messages", "cursor" or
// "message", or a required member of the wrong type, throws.
std::vector<PlainMessage> readNlohmann(std::string const& text) {
  nlohmann::json const document = nlohmann::json::parse(text);
  std::vector<PlainMessage> out;
  nlohmann::json const& list = document.at("messages");
  out.reserve(list.size());
  for (nlohmann::json const& element : list) {
    PlainMessage m;
    m.cursor = element.at("cursor").get<std::string>();
    for (auto const& member : element.at("message").items()) {
      std::string const& name = member.key();
      nlohmann::json const& value = member.value();
      // "from" fills senderId and "sender" fills creatorId. A sender or content that is not a
      // string is skipped and stays empty; any unlisted name goes to custom.
      if (name == "class") m.messageType = value.get<std::string>();
      else if (name == "id") m.id = value.get<std::string>();
      else if (name == "from") m.senderId = value.get<std::string>();
      else if (name == "sender") { if (value.is_string()) m.creatorId = value.get<std::string>(); }
      else if (name == "content") { if (value.is_string()) m.content = value.get<std::string>(); }
      else if (name == "timestamp") m.timestamp = value.get<long long>() / 1000;
      else m.custom[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    // An absent member and an empty one are treated alike here, and one such message rejects the
    // whole reply.
    if (m.messageType.empty() || m.id.empty() || m.senderId.empty()) throw std::runtime_error("malformed");
    out.push_back(std::move(m));
  }
  return out;
}

bool same(std::vector<vnt::Message> const& a, std::vector<PlainMessage> const& b) {
  // Keeps b[i] below in range; the comparison then goes by position, so order matters too.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].getMessageType() != b[i].messageType || a[i].getId() != b[i].id || a[i].getCursor() != b[i].cursor ||
        a[i].getCreatorId() != b[i].creatorId || a[i].getSenderId() != b[i].senderId ||
        a[i].getContent() != b[i].content || a[i].getTimestamp() != b[i].timestamp || a[i].getCustom() != b[i].custom)
      return false;
  }
  return true;
}

void readVnt(benchmark::State& state) {
  // The result is a temporary, so freeing the messages is timed along with reading them, as in
  // readOther.
  for (auto _ : state) benchmark::DoNotOptimize(vnt::MessagingJsonParser::toMessages(reply()));
  state.SetItemsProcessed(state.iterations() * MESSAGES);
}

void readOther(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readNlohmann(reply()));
  state.SetItemsProcessed(state.iterations() * MESSAGES);
}

// Both names must match the strings main passes to printRatio.
BENCHMARK(readVnt)->Name("fetch_reply/vnt");
BENCHMARK(readOther)->Name("fetch_reply/nlohmann");

}  // namespace

int main(int argc, char** argv) {
  // A speed ratio means something only if both readers give equal results, so a mismatch ends the
  // run before timing.
  if (!same(vnt::MessagingJsonParser::toMessages(reply()), readNlohmann(reply()))) {
    std::fprintf(stderr, "the two readers disagree\n");
    return 1;
  }
  std::vector<char*> args = benchsupport::interleaved(argc, argv, 9);
  int count = static_cast<int>(args.size()) - 1;
  // Initialize takes pointers into args, so args has to stay alive while the benchmarks run.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchsupport::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMessages per second, vnt / nlohmann (CPU time, interleaved repetitions: median (range)):\n");
  reporter.printRatio("fetch reply", "fetch_reply/vnt", "fetch_reply/nlohmann", true, "goal: at least 0.80");
  benchmark::Shutdown();
  return 0;
}
