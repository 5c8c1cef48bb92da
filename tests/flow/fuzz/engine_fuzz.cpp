// libFuzzer target: arbitrary relay streams fed to a flow engine in each state,
// without network (a client that never connects). Nothing may crash or reach
// outside the participant list; every participant reported is one of the list.
//
// Input: byte 0 picks the state, byte 1 the number of participants (0..4), then
// chunks, each a length byte followed by that many bytes (the last one takes
// what is left).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "flow/FlowImpl.h"
#include "flow/NetClient.h"
#include "lang/EventQueue.h"
#include "vnt/Application.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Takes every block and connects nowhere.
class OfflineClient : public vnt::flow::NetClient {
 public:
  ConnectionResponse connect(std::string const&, uint16_t, int64_t, StateListener const&,
                             DataListener const&) override {
    return ConnectionResponse();
  }
  void send(std::vector<unsigned char> const& block) override { sent += block.size(); }
  ConnectionState getConnectionState() const override { return NOT_CONNECTED; }
  void disconnect() override {}
  size_t sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  using Impl = vnt::Flow::Impl;
  if (size < 2) return 0;
  Impl::ConnectionState const state = static_cast<Impl::ConnectionState>(1 + data[0] % 7);
  std::vector<vnt::Flow::Participant> participants;
  for (int i = 0; i < data[1] % 5; ++i)
    participants.push_back(vnt::Flow::Participant("p" + std::to_string(i), vnt::Flow::NOT_CONNECTED));

  Impl* engine = new Impl(nullptr, vnt::Flow::StateChangedHandler(), new OfflineClient());
  std::vector<std::string> listed;
  for (auto const& p : participants) listed.push_back(p.accountId);
  engine->setParticipantStateChangedHandler([&listed](vnt::Flow::Participant const& p) {
    bool found = false;
    for (std::string const& id : listed) found = found || id == p.accountId;
    check(found);
  });
  size_t received = 0;
  engine->setDataReceivedHandler([&received](std::vector<unsigned char> const& bytes) { received += bytes.size(); });
  engine->setUpForTest(state, participants, 1);

  size_t at = 2;
  while (at < size) {
    size_t const length = data[at++];
    size_t const take = at + length <= size ? length : size - at;
    engine->parseReceivedData(1, std::vector<unsigned char>(data + at, data + at + take));
    at += take;
  }
  check(engine->getParticipants().size() == participants.size());
  engine->send(std::vector<unsigned char>(3, 1));
  engine->setRecipients(listed);
  // Posted results, state reports and the received frames, a share per pass.
  for (int pass = 0; pass < 16; ++pass) vnt::Application::update();
  engine->deleteLater();
  // A teardown task may still run on a worker; the engine goes after it.
  while (Impl::instances() > 0) vnt::Application::update();
  lang::event::clearEvents();
  return 0;
}
