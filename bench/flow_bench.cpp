// DATA frames per second on loopback through the test relay's echo, with a window
// of frames in flight: vnt::flow::NetClient (send thread, receive thread, frame
// builder and reassembler) against a plain blocking-socket client on one thread
// that frames and parses by hand. Both talk to the same relay, each on its own
// connection and flow, so the relay echoes every frame to its sender.
//
// Each iteration runs one batch of each kind (the order flipping every
// iteration); the summary prints the medians of their rates and the ratio of the
// two batches of each iteration: median (range). The round-trip rows send one frame
// at a time (a window of 1). The first is what a game sees: the receive thread hands
// each chunk to the host's thread through the service kit, and the host thread,
// pumping vnt::Application::update, reassembles it and sends the next frame. The
// second answers from the client's receive thread, without the hand-off.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "flow/FlowControlMessage.pb.h"
#include "flow/Framing.h"
#include "SideBySide.h"
#include "core/ServiceWorkers.h"
#include "flow/NetClient.h"
#include "support/TestRelay.h"
#include "vnt/Application.h"

namespace {

using testsupport::TestRelay;

int const kBatch = 20000;  // frames echoed per batch
int const kWindow = 32;    // frames in flight
int const kRoundTrips = 2000;  // frames echoed per batch of the one-frame row

std::string handshakeFrame(std::string const& sessionId) {
  com::velko::qv::flowrouter::message::control::HandshakeRequestMessage handshake;
  handshake.set_sessionid(sessionId);
  return TestRelay::frame(TestRelay::HANDSHAKE, handshake.SerializeAsString());
}

// ---- the plain client: blocking socket, framing by hand
class RawClient {
 public:
  RawClient(unsigned short port, std::string const& sessionId) {
    // Default socket options, like the SDK's client.
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    writeAll(handshakeFrame(sessionId));
    // The handshake's RESPONSE and the JOIN notification.
    int controls = 0;
    while (m_ok && controls < 2) controls += readFrames(nullptr);
  }
  ~RawClient() { ::close(m_fd); }

  // `batch` frames echoed with at most `window` in flight.
  bool echo(std::string const& payload, int window, int batch) {
    std::string const frame = TestRelay::frame(TestRelay::DATA, payload);
    int sent = 0, received = 0;
    for (; sent < window; ++sent) writeAll(frame);
    while (m_ok && received < batch) {
      int data = 0;
      readFrames(&data);
      received += data;
      for (int i = 0; i < data && sent < batch; ++i, ++sent) writeAll(frame);
    }
    return m_ok;
  }

 private:
  void writeAll(std::string const& bytes) {
    size_t done = 0;
    while (m_ok && done < bytes.size()) {
      ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) m_ok = false;
      else done += static_cast<size_t>(n);
    }
  }
  // Reads once and cuts out the complete frames: the count of non-DATA frames,
  // DATA ones added to `data`.
  int readFrames(int* data) {
    char chunk[16384];
    ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      m_ok = false;
      return 0;
    }
    m_buffer.append(chunk, static_cast<size_t>(n));
    int controls = 0;
    size_t at = 0;
    while (m_buffer.size() - at >= 8) {
      unsigned char const* h = reinterpret_cast<unsigned char const*>(m_buffer.data() + at);
      size_t const length = (size_t(h[4]) << 24) | (size_t(h[5]) << 16) | (size_t(h[6]) << 8) | size_t(h[7]);
      if (m_buffer.size() - at < 8 + length) break;
      if (h[1] == TestRelay::DATA && data) ++*data;
      else ++controls;
      at += 8 + length;
    }
    m_buffer.erase(0, at);
    return controls;
  }

  int m_fd;
  bool m_ok;
  std::string m_buffer;
};

// ---- the SDK's client
class VntClient {
 public:
  VntClient(unsigned short port, std::string const& sessionId) {
    auto const onData = [this](std::vector<unsigned char> const& chunk) {
      m_client.releaseReceived(chunk.size());
      m_reassembler.feed(chunk.data(), chunk.size(),
                         [this](vnt::flow::PayloadHeader const& header, std::vector<unsigned char>&) {
                           std::lock_guard<std::mutex> lock(m_mutex);
                           if (header.messageType != TestRelay::DATA) {
                             ++m_controls;
                             m_changed.notify_all();
                             return;
                           }
                           if (m_sent < m_target) {
                             ++m_sent;
                             m_client.send(m_frame);
                           }
                           // Only the batch's end wakes the waiting thread.
                           if (++m_received == m_target) m_changed.notify_all();
                         });
    };
    m_ok = m_client.connect("127.0.0.1", port, 5000, vnt::flow::NetClient::StateListener(), onData).result == 1;
    std::string const handshake = handshakeFrame(sessionId);
    m_client.send(std::vector<unsigned char>(handshake.begin(), handshake.end()));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ok = m_ok && m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_controls >= 2; });
  }

  // The receive thread uses the members below: it ends first.
  ~VntClient() { m_client.disconnect(); }

  // `batch` frames echoed with at most `window` in flight.
  bool echo(std::string const& payload, int window, int batch) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_frame = vnt::flow::buildFrame(TestRelay::DATA, reinterpret_cast<unsigned char const*>(payload.data()),
                                    payload.size());
    m_received = 0;
    m_target = batch;
    for (m_sent = 0; m_sent < window; ++m_sent) m_client.send(m_frame);
    return m_ok && m_changed.wait_for(lock, std::chrono::seconds(60), [this, batch] { return m_received >= batch; });
  }

 private:
  vnt::flow::NetClient m_client;
  vnt::flow::FrameReassembler m_reassembler;  // receive thread only
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<unsigned char> m_frame;  // guarded by m_mutex
  int m_sent = 0, m_received = 0, m_target = 0, m_controls = 0;  // guarded by m_mutex
  bool m_ok;
};

// ---- the SDK's client as a game drives it: frames reach the host's thread in
// vnt::Application::update, which answers them
class GameClient {
 public:
  GameClient(unsigned short port, std::string const& sessionId) : m_workers(vnt::ServiceWorkers::JOINED, "bench") {
    auto const onData = [this](std::vector<unsigned char> const& chunk) {
      m_workers.post([this, chunk] { take(chunk); });
    };
    m_ok = m_client.connect("127.0.0.1", port, 5000, vnt::flow::NetClient::StateListener(), onData).result == 1;
    std::string const handshake = handshakeFrame(sessionId);
    m_client.send(std::vector<unsigned char>(handshake.begin(), handshake.end()));
    m_ok = m_ok && pumpUntil(10, [this] { return m_controls >= 2; });
  }

  ~GameClient() {
    m_client.disconnect();
    m_workers.stop();
  }

  // `batch` frames echoed with at most `window` in flight.
  bool echo(std::string const& payload, int window, int batch) {
    m_frame = vnt::flow::buildFrame(TestRelay::DATA, reinterpret_cast<unsigned char const*>(payload.data()),
                                    payload.size());
    m_received = 0;
    m_target = batch;
    for (m_sent = 0; m_sent < window; ++m_sent) m_client.send(m_frame);
    return m_ok && pumpUntil(60, [this, batch] { return m_received >= batch; });
  }

 private:
  template <class Done>
  static bool pumpUntil(int seconds, Done done) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      vnt::Application::update();
    }
    return true;
  }

  // Host's thread, inside update.
  void take(std::vector<unsigned char> const& chunk) {
    m_client.releaseReceived(chunk.size());
    m_reassembler.feed(chunk.data(), chunk.size(),
                       [this](vnt::flow::PayloadHeader const& header, std::vector<unsigned char>&) {
                         if (header.messageType != TestRelay::DATA) {
                           ++m_controls;
                           return;
                         }
                         ++m_received;
                         if (m_sent < m_target) {
                           ++m_sent;
                           m_client.send(m_frame);
                         }
                       });
  }

  vnt::flow::NetClient m_client;
  vnt::ServiceWorkers m_workers;
  // Host's thread only.
  vnt::flow::FrameReassembler m_reassembler;
  std::vector<unsigned char> m_frame;
  int m_sent = 0, m_received = 0, m_target = 0, m_controls = 0;
  bool m_ok;
};

// Per row kind, window and payload size: frames/s of each side and the ratio
// vnt / raw of the two batches of each iteration.
struct Key {
  std::string kind;
  int window;
  int size;
  bool operator<(Key const& o) const { return std::tie(kind, window, size) < std::tie(o.kind, o.window, o.size); }
};
struct Rates {
  std::vector<double> vnt, raw, ratio;
};
std::map<Key, Rates> s_rates;

double ratePerSecond(std::chrono::steady_clock::time_point start, int batch) {
  return batch / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Args: payload size, window.
template <class Sdk>
void echoPairs(benchmark::State& state, char const* kind) {
  int const size = static_cast<int>(state.range(0));
  int const window = static_cast<int>(state.range(1));
  int const batch = window == 1 ? kRoundTrips : kBatch;
  Rates& rates = s_rates[Key{kind, window, size}];
  TestRelay relay;
  relay.setRecording(false);
  std::string const flow = std::string("bench-") + kind + "-" + std::to_string(size) + "-" + std::to_string(window);
  relay.registerSession(flow + "-raw", flow + "-raw", 0);
  relay.registerSession(flow + "-vnt", flow + "-vnt", 0);
  RawClient raw(relay.port(), flow + "-raw");
  {
    Sdk sdk(relay.port(), flow + "-vnt");
    std::string const payload(static_cast<size_t>(size), 'd');
    bool vntFirst = true;
    for (auto _ : state) {
      bool ok = true;
      double rate[2] = {0, 0};  // vnt, raw
      for (int turn = 0; turn < 2; ++turn) {
        auto const start = std::chrono::steady_clock::now();
        if ((turn == 0) == vntFirst) {
          ok = sdk.echo(payload, window, batch) && ok;
          rate[0] = ratePerSecond(start, batch);
        } else {
          ok = raw.echo(payload, window, batch) && ok;
          rate[1] = ratePerSecond(start, batch);
        }
      }
      vntFirst = !vntFirst;
      if (!ok) {
        state.SkipWithError("echo failed");
        break;
      }
      rates.vnt.push_back(rate[0]);
      rates.raw.push_back(rate[1]);
      rates.ratio.push_back(rate[0] / rate[1]);
    }
  }
  state.counters["vnt_frames_per_s"] = benchsupport::spreadOf(rates.vnt).median;
  state.counters["raw_frames_per_s"] = benchsupport::spreadOf(rates.raw).median;
  state.counters["ratio"] = benchsupport::spreadOf(rates.ratio).median;
  // The relay's disconnect requests are handled on this (host) thread.
  vnt::Application::update();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("flow/DATA_echo_pair_vnt_and_raw", echoPairs<VntClient>, "window")
      ->Args({64, kWindow})
      ->Args({1024, kWindow})
      ->UseRealTime()
      ->MinTime(3.0);
  benchmark::RegisterBenchmark("flow/DATA_round_trip_pair_game_and_raw", echoPairs<GameClient>, "game")
      ->Args({64, 1})
      ->UseRealTime()
      ->MinTime(3.0);
  benchmark::RegisterBenchmark("flow/DATA_round_trip_pair_receive_thread_and_raw", echoPairs<VntClient>,
                               "receive-thread")
      ->Args({64, 1})
      ->UseRealTime()
      ->MinTime(3.0);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nDATA frames through the relay echo: medians of the batches; ratio of the two batches of each\n"
              "iteration, median (range):\n");
  for (char const* kind : {"game", "receive-thread", "window"}) {
    for (auto const& [key, rates] : s_rates) {
      if (key.kind != kind || rates.ratio.empty()) continue;
      double const vnt = benchsupport::spreadOf(rates.vnt).median, raw = benchsupport::spreadOf(rates.raw).median;
      if (key.window == 1) {
        // Time ratio: raw rate / vnt rate per iteration.
        std::vector<double> times;
        for (double r : rates.ratio) times.push_back(1 / r);
        std::printf("  %5d B, one frame at a time, %s: NetClient %6.1f us   raw socket %6.1f us per round trip   "
                    "time ratio %s\n",
                    key.size,
                    key.kind == "game" ? "answered by the host's thread after update" : "answered from the receive thread",
                    1e6 / vnt, 1e6 / raw, benchsupport::ratioText(benchsupport::spreadOf(times)).c_str());
      } else {
        std::printf("  %5d B, window %d: NetClient %10.0f   raw socket %10.0f   rate ratio %s   goal: at least 0.8x\n",
                    key.size, key.window, vnt, raw, benchsupport::ratioText(benchsupport::spreadOf(rates.ratio)).c_str());
      }
    }
  }
  return 0;
}
