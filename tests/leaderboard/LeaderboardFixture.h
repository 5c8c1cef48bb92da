#pragma once

// A signed-in identity on a fresh test cloud, a leaderboard made on first use,
// and what its callbacks reported, in order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "io/AppDataOutputStream.h"
#include "leaderboard/LeaderboardImpl.h"
#include "support/IdentityFixture.h"
#include "support/cloud/LeaderboardService.h"
#include "util/JSON.h"
#include "vnt/Identity.h"
#include "vnt/Leaderboard.h"
#include "vnt/storage/LocalStorage.h"
#include "vnt/UserProfile.h"

namespace leaderboardtest {

using vnt::Leaderboard;

// One callback call.
struct Event {
  std::string call;  // the tag the test gave the call
  std::string what;  // "result", "results", "ids", "submitted", "failed"
  int code = -1;
  std::vector<Leaderboard::Result> results;  // one for "result"
  std::vector<std::string> ids;
  bool insideUpdate = true;
};

inline Leaderboard::Score score(std::string const& level, int64_t points) {
  Leaderboard::Score s(level);
  s.setPoints(points);
  return s;
}

class LeaderboardFixture : public identitytest::IdentityFixture {
 protected:
  void SetUp() override {
    IdentityFixture::SetUp();
    m_identity = newIdentity();
    ASSERT_EQ(1, login(*m_identity).successes);
    m_account = m_identity->getUserProfile().getAccountId();
    ASSERT_FALSE(m_account.empty());
    // Account ids repeat across test clouds: start from an empty file.
    writeFile("");
  }

  void TearDown() override {
    m_leaderboard.reset();
    m_identity.reset();
  }

  Leaderboard& leaderboard() {
    if (!m_leaderboard) m_leaderboard.reset(new Leaderboard(m_identity.get()));
    return *m_leaderboard;
  }

  testcloud::LeaderboardServiceState& service() { return testcloud::leaderboardService(m_cloud); }

  std::string fileName() const { return Leaderboard::Impl::cacheFileName(m_account); }
  // While it lives, a folder stands where the scores file goes: it can be neither
  // read nor written.
  struct UnusableFile {
    std::string path;
    ~UnusableFile() { ::rmdir(path.c_str()); }
  };
  std::unique_ptr<UnusableFile> makeFileUnusable() const {
    std::string const path = io::AppDataOutputStream::path() + "/" + fileName();
    ::unlink(path.c_str());
    if (::mkdir(path.c_str(), 0700) != 0) return nullptr;
    return std::unique_ptr<UnusableFile>(new UnusableFile{path});
  }
  void writeFile(std::string const& content) {
    vnt::storage::LocalStorage store(fileName());
    store.setContent(content);
    store.save();
  }
  util::JSON readFile() const {
    vnt::storage::LocalStorage store(fileName());
    util::JSON content;
    content.parse(store.content());
    return content;
  }

  // Entries of "scoresToSend" in the file; -1 when it cannot be read (it may be
  // being written).
  int queuedInFile() const {
    try {
      return static_cast<int>(readFile().getArray("scoresToSend").size());
    } catch (std::exception const&) {
      return -1;
    }
  }
  // Waits until the worker has written a queue of `count` entries.
  bool waitForQueueInFile(int count) {
    return identitytest::pumpUntil([this, count] { return queuedInFile() == count; });
  }

  Leaderboard::ResultSuccess onResult(std::string const& call) {
    return [this, call](Leaderboard::Result const& r) { record(call, "result").results.push_back(r); };
  }
  Leaderboard::ResultsSuccess onResults(std::string const& call) {
    return [this, call](std::vector<Leaderboard::Result> const& r) { record(call, "results").results = r; };
  }
  Leaderboard::IdsSuccess onIds(std::string const& call) {
    return [this, call](std::vector<std::string> const& ids) { record(call, "ids").ids = ids; };
  }
  Leaderboard::SubmitSuccess onSubmitted(std::string const& call) {
    return [this, call] { record(call, "submitted"); };
  }
  Leaderboard::Failure onFailure(std::string const& call) {
    return [this, call](Leaderboard::ErrorCode code) { record(call, "failed").code = code; };
  }

  bool waitForEvents(size_t count) {
    return identitytest::pumpUntil([this, count] { return m_events.size() >= count; });
  }
  // A few frames, for checks that nothing (more) arrives.
  void pumpFrames(int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      identitytest::insideUpdate() = true;
      vnt::Application::update();
      identitytest::insideUpdate() = false;
    }
  }

  std::vector<testsupport::Request> submissionRequests() const {
    return m_cloud.requestsTo("POST", "/leaderboard/1.0/score");
  }
  // The target (path and query) of the last GET.
  std::string lastQuery() const {
    std::string target;
    for (testsupport::Request const& r : m_cloud.requests())
      if (r.method == "GET" && r.path.compare(0, 17, "/leaderboard/1.0/") == 0) target = r.target;
    return target;
  }

  std::unique_ptr<vnt::Identity> m_identity;
  std::unique_ptr<Leaderboard> m_leaderboard;
  std::string m_account;
  std::vector<Event> m_events;

 private:
  Event& record(std::string const& call, char const* what) {
    Event e;
    e.call = call;
    e.what = what;
    e.insideUpdate = identitytest::insideUpdate();
    m_events.push_back(e);
    return m_events.back();
  }
};

}  // namespace leaderboardtest
