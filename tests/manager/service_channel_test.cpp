// The channel handle and its audio engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ManagerFixture.h"
#include "support/Pump.h"
#include "vnt/Exception.h"
#include "vnt/ServiceChannel.h"
#include "vnt/ServiceIdentity.h"

namespace {

using managertest::ManagerFixture;
using testsupport::pumpUntil;
using vnt::ServiceManager;

// Journals every call and its own deletion into a list the test owns; a call
// after the deletion would be a use after free (ASan).
class RecordingEngine : public vnt::Channel::AudioEngine {
 public:
  explicit RecordingEngine(std::shared_ptr<std::vector<std::string>> journal) : m_journal(std::move(journal)) {}
  ~RecordingEngine() override { m_journal->push_back("deleted"); }
  void createAudio(std::string const&, std::string const& name) override { m_journal->push_back("create " + name); }
  void releaseAudio(std::string const& name) override { m_journal->push_back("release " + name); }
  void playAudio(std::string const& name) override { m_journal->push_back("play " + name); }

 private:
  std::shared_ptr<std::vector<std::string>> m_journal;
};

class ServiceChannelTest : public ManagerFixture {
 protected:
  void signIn(ServiceManager& manager) {
    int done = 0;
    manager.getServiceIdentity()->login(
        vnt::Identity::LOGIN_AUTO, [&] { ++done; }, [&](int, std::string const&) { ADD_FAILURE() << "login failed"; });
    ASSERT_TRUE(pumpUntil([&] { return done > 0; }));
  }

  static bool contains(std::vector<std::string> const& journal, std::string const& entry) {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
  }
};

TEST_F(ServiceChannelTest, TheHandleDeletesTheGamesEngineAfterItsChannel) {
  ServiceManager manager(params());
  signIn(manager);
  auto journal = std::make_shared<std::vector<std::string>>();
  vnt::ServiceChannel* channel = manager.getServiceChannel(nullptr, new RecordingEngine(journal));
  EXPECT_EQ("ServiceChannel", channel->getName());
  channel->openChannelView(vnt::Channel::Params());
  // The channel screen loads its three sounds when it is made.
  ASSERT_TRUE(pumpUntil([&] { return contains(*journal, "create zintu_transition"); }));
  channel->dispose();
  ASSERT_FALSE(journal->empty());
  EXPECT_EQ("deleted", journal->back());
  EXPECT_EQ(1, std::count(journal->begin(), journal->end(), "deleted"));
  for (char const* sound : {"channel_toggle_button", "channel_swipe", "zintu_transition"})
    EXPECT_TRUE(contains(*journal, std::string("release ") + sound)) << sound;
}

TEST_F(ServiceChannelTest, WithoutAnEngineTheChannelPlaysThroughASilentOne) {
  ServiceManager manager(params());
  signIn(manager);
  vnt::ServiceChannel* channel = manager.getServiceChannel(0, nullptr, nullptr);
  channel->openChannelView(vnt::Channel::Params());
  ASSERT_TRUE(pumpUntil([&] { return channel->isChannelViewOpened(); }));
  channel->dispose();
  EXPECT_EQ(1u, countLine("Service|ServiceChannel deleted"));
}

TEST_F(ServiceChannelTest, AnEngineGivenToAFoundHandleIsDeleted) {
  ServiceManager manager(params());
  auto kept = std::make_shared<std::vector<std::string>>();
  auto extra = std::make_shared<std::vector<std::string>>();
  vnt::ServiceChannel* channel = manager.getServiceChannel(0, nullptr, new RecordingEngine(kept));
  EXPECT_EQ(channel, manager.getServiceChannel(0, nullptr, new RecordingEngine(extra)));
  EXPECT_EQ(std::vector<std::string>{"deleted"}, *extra);
  EXPECT_TRUE(kept->empty());
  // The forms without index always create, each with its own engine.
  vnt::ServiceChannel* other = manager.getServiceChannel(nullptr, new RecordingEngine(extra));
  EXPECT_NE(channel, other);
  other->dispose();
  channel->dispose();
  EXPECT_EQ(std::vector<std::string>{"deleted"}, *kept);
  EXPECT_EQ(2, std::count(extra->begin(), extra->end(), "deleted"));
}

// "Get or create" with the engine the found handle already keeps: the handle
// keeps it, and it is deleted once, with the handle. No second handle takes it,
// also once the identity is gone.
TEST_F(ServiceChannelTest, TheEngineAFoundHandleKeepsIsNeverDeletedNorTakenAgain) {
  ServiceManager manager(params());
  auto journal = std::make_shared<std::vector<std::string>>();
  RecordingEngine* const engine = new RecordingEngine(journal);
  vnt::ServiceChannel* channel = manager.getServiceChannel(0, nullptr, engine);
  EXPECT_EQ(channel, manager.getServiceChannel(0, nullptr, engine));
  EXPECT_THROW(manager.getServiceChannel(1, nullptr, engine), vnt::Exception);
  EXPECT_THROW(manager.getServiceChannel(nullptr, engine), vnt::Exception);
  EXPECT_EQ(1u, countLine("ServiceManager|Added service ServiceChannel"));
  manager.getServiceIdentity()->dispose();
  EXPECT_THROW(manager.getServiceChannel(0, nullptr, engine), vnt::Exception);
  EXPECT_TRUE(journal->empty());
  channel->dispose();
  EXPECT_EQ(std::vector<std::string>{"deleted"}, *journal);
}

// An engine a handle of one manager keeps is refused by every other manager too,
// and deleted once, with its handle.
TEST_F(ServiceChannelTest, AnEngineKeptByAHandleOfOneManagerIsRefusedByAnother) {
  ServiceManager first(params());
  ServiceManager second(params());
  auto journal = std::make_shared<std::vector<std::string>>();
  RecordingEngine* const engine = new RecordingEngine(journal);
  vnt::ServiceChannel* channel = first.getServiceChannel(nullptr, engine);
  EXPECT_THROW(second.getServiceChannel(0, nullptr, engine), vnt::Exception);
  EXPECT_THROW(second.getServiceChannel(nullptr, engine), vnt::Exception);
  EXPECT_EQ(1u, countLine("ServiceManager|Added service ServiceChannel"));
  EXPECT_TRUE(journal->empty());
  channel->dispose();
  EXPECT_EQ(std::vector<std::string>{"deleted"}, *journal);
}

// The identity given back through the manager while a channel handle is listed
// stays alive, unlisted, for that handle, and goes with the last channel handle.
TEST_F(ServiceChannelTest, AChannelHandleKeepsTheIdentityDisposedThroughTheManager) {
  ServiceManager manager(params());
  signIn(manager);
  vnt::ServiceChannel* channel = manager.getServiceChannel(nullptr, nullptr);
  vnt::ServiceChannel* second = manager.getServiceChannel(nullptr, nullptr);
  manager.getServiceIdentity()->dispose();
  EXPECT_EQ(nullptr, manager.getServiceIdentity());
  EXPECT_THROW(manager.getServiceAds(), vnt::Exception);
  EXPECT_EQ(0u, countLine("Service|ServiceIdentity deleted"));
  channel->openChannelView(vnt::Channel::Params());
  ASSERT_TRUE(pumpUntil([&] { return channel->isChannelViewOpened(); }));
  channel->dispose();
  EXPECT_EQ(0u, countLine("Service|ServiceIdentity deleted"));
  second->dispose();
  EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
  forgetRecords();
}

// The same with the manager going first: its channel handles, then the identity.
TEST_F(ServiceChannelTest, AManagerDeletesTheIdentityItKeptAfterItsChannelHandles) {
  {
    ServiceManager manager(params());
    manager.getServiceChannel(nullptr, nullptr);
    manager.getServiceIdentity()->dispose();
    forgetRecords();
  }
  std::vector<std::string> const expected = {
      "ServiceManager|Service ServiceChannel was not disposed; deleting it", "Service|ServiceChannel deleted",
      "Service|ServiceIdentity deleted", "ServiceManager|Deleted"};
  EXPECT_EQ(expected, managerLines());
}

}  // namespace
