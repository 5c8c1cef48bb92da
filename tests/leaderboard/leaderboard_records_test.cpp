// The leaderboard's records, its reply reader, the submission JSON and body, and
// the reader of its file.

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "leaderboard/LeaderboardImpl.h"
#include "leaderboard/LeaderboardJsonParser.h"
#include "leaderboard/ScoresBody.h"
#include "support/cloud/LeaderboardService.h"
#include "util/JSON.h"
#include "util/SHA1.h"
#include "vnt/Exception.h"
#include "vnt/Leaderboard.h"

namespace {

using vnt::Leaderboard;
using vnt::LeaderboardJsonParser;

// Throws the same JSONException for malformed text as the file reader does for a wrong shape, so
// texts meant to test that reader must be valid JSON.
util::JSON parsed(std::string const& text) {
  util::JSON value;
  value.parse(text);
  return value;
}

TEST(LeaderboardScore, TextFormRoundTripsEveryField) {
  // Quotes, a slash, a two-byte UTF-8 character and, below, a newline put the escaping to the test
  // in both directions.
  Leaderboard::Score score("level \"7\"", "acc/\xc3\xa9");
  // Also below 2^53 (9007199254740992), so the value survives even where a JSON number is held as
  // a double.
  score.setPoints(1000000000000007LL);  // beyond 32 bits
  score.setProperty("time", "42.5");
  score.setProperty("note", "a\nb");
  Leaderboard::Score const back = Leaderboard::Score::fromString(score.toString());
  EXPECT_EQ(score.getLevel(), back.getLevel());
  EXPECT_EQ(score.getAccountId(), back.getAccountId());
  EXPECT_EQ(1000000000000007LL, back.getPoints());
  EXPECT_EQ(score.getProperties(), back.getProperties());
  // Pins the exact text of an empty score: keys in alphabetical order, and -1 for points that were
  // never set.
  EXPECT_EQ(R"({"accountId":"","level":"","points":-1,"properties":{}})", Leaderboard::Score().toString());
}

TEST(LeaderboardScore, TextThatIsNotAScoreRaisesTheJsonError) {
  // Every field must be present with its own type; the reader neither fills in defaults nor
  // converts "1" to 1.
  std::string const texts[] = {
      "",
      "not json",
      R"({"level":"l","points":1,"properties":{}})",                       // no accountId
      R"({"accountId":"a","level":"l","points":"1","properties":{}})",     // points as text
      R"({"accountId":"a","level":"l","points":1,"properties":{"k":1}})",  // a number property
      R"({"accountId":"a","level":"l","points":1})",                       // no properties
  };
  for (std::string const& text : texts)
    EXPECT_THROW(Leaderboard::Score::fromString(text), util::JSON::JSONException) << text;
}

TEST(LeaderboardScore, ComparesByPointsAlone) {
  Leaderboard::Score a("l1", "alice");
  a.setPoints(5);
  a.setProperty("k", "v");
  Leaderboard::Score b("l2", "bob");
  b.setPoints(5);
  // Level, account and properties all differ here, yet the scores are equal. To check that two
  // scores are the same, compare their fields, as the round-trip test does.
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_TRUE(a <= b && a >= b);
  b.setPoints(6);
  EXPECT_TRUE(a < b && b > a && a != b);
  // A missing property reads as empty text, so only hasProperty() can tell it from one stored
  // empty.
  EXPECT_EQ("", a.getProperty("missing"));
  EXPECT_FALSE(a.hasProperty("missing"));
}

// One reply element, read for leaderboard "lb" and level "lv".
TEST(LeaderboardJsonParser, ReadsReplyElements) {
  struct Row {
    std::string element;
    // When false, the fields after it are not looked at.
    bool readable;
    std::string accountId;
    // Stays -1, as does the rank, when the reply leaves the value out. A value that is present
    // with the wrong type makes the whole reply unreadable instead.
    int64_t points;
    int64_t rank;
    // Other numbers in the score become text, so 42.5 is kept as "42.5" and 1e300 as "1e+300";
    // strings, booleans and nulls are dropped.
    std::map<std::string, std::string> properties;
  } const rows[] = {
      {R"({"accountId":"a","score":{"points":120,"ranking":{"rank":3},"time":42.5,"name":"x"}})",
       true,
       "a",
       120,
       3,
       {{"time", "42.5"}}},
      {R"({"accountId":"a"})", true, "a", -1, -1, {}},
      {R"({"accountId":"a","score":{"points":1,"ranking":{"rank":3000000000}}})", true, "a", 1, 3000000000, {}},
      {R"({"accountId":"a","level":"other","leaderboard":"other","score":{"ok":true,"n":null,"big":1e300}})",
       true,
       "a",
       -1,
       -1,
       {{"big", "1e+300"}}},
      {R"({"score":{"points":1}})", false, "", 0, 0, {}},
      {R"({"accountId":7})", false, "", 0, 0, {}},
      {R"({"accountId":"a","score":[1]})", false, "", 0, 0, {}},
      {R"({"accountId":"a","score":{"points":"1"}})", false, "", 0, 0, {}},
      {R"({"accountId":"a","score":{"ranking":3}})", false, "", 0, 0, {}},
      {R"({"accountId":"a","score":{"ranking":{}}})", false, "", 0, 0, {}},
      {R"("a")", false, "", 0, 0, {}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.element);
    std::string const reply = R"({"scores":[)" + row.element + "]}";
    if (!row.readable) {
      // Status -2 marks a reply that cannot be read. An exception of another type is not caught
      // here and fails the test.
      try {
        LeaderboardJsonParser::toResults(reply, "lb", "lv");
        ADD_FAILURE() << "read";
      } catch (vnt::Exception const& e) {
        EXPECT_EQ(-2, e.getStatus());
      }
      continue;
    }
    Leaderboard::Result const result = LeaderboardJsonParser::toResult(reply, "lb", "lv");
    // Leaderboard and level come from the caller's arguments; the row whose element says "other"
    // for both must still give these.
    EXPECT_EQ("lb", result.getLeaderboardId());
    EXPECT_EQ("lv", result.getScore().getLevel());
    EXPECT_EQ(row.accountId, result.getScore().getAccountId());
    EXPECT_EQ(row.points, result.getScore().getPoints());
    EXPECT_EQ(row.rank, result.getRank());
    EXPECT_EQ(row.properties, result.getScore().getProperties());
  }
}

TEST(LeaderboardJsonParser, ReadsWholeReplies) {
  auto const results = LeaderboardJsonParser::toResults(
      R"({"scores":[{"accountId":"a","score":{"points":2}},{"accountId":"b","score":{"points":1}}]})", "lb", "lv");
  // Must be an ASSERT, since the lines below index both elements. They also show that the reply's
  // order is kept.
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ("a", results[0].getScore().getAccountId());
  EXPECT_EQ("b", results[1].getScore().getAccountId());
  // No scores is a valid answer for the list reader, unlike for the single-score reader below.
  EXPECT_TRUE(LeaderboardJsonParser::toResults(R"({"scores":[]})", "lb", "lv").empty());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"weekly", "all-time"}),
            LeaderboardJsonParser::toLeaderboardIds(R"({"leaderboards":["weekly","all-time"]})"));

  // The single-score reader needs a first element.
  auto const unreadable = [](std::function<void()> const& read) {
    try {
      read();
    } catch (vnt::Exception const& e) {
      // True only for the expected status; a read that returns normally falls through to false.
      return e.getStatus() == -2;
    }
    return false;
  };
  EXPECT_TRUE(unreadable([] { LeaderboardJsonParser::toResult(std::string(R"({"scores":[]})"), "lb", "lv"); }));
  // One damaged shape per line: empty text, an object in place of the list, a number among the
  // ids, and a list at the top level.
  EXPECT_TRUE(unreadable([] { LeaderboardJsonParser::toResults("", "lb", "lv"); }));
  EXPECT_TRUE(unreadable([] { LeaderboardJsonParser::toResults(R"({"scores":{}})", "lb", "lv"); }));
  EXPECT_TRUE(unreadable([] { LeaderboardJsonParser::toLeaderboardIds(R"({"leaderboards":[1]})"); }));
  EXPECT_TRUE(unreadable([] { LeaderboardJsonParser::toLeaderboardIds("[]"); }));
}

TEST(LeaderboardJsonParser, SubmissionValueCarriesLevelPointsAndTextProperties) {
  // The account is set only to show that it stays out of the submission.
  Leaderboard::Score score("l1", "not sent");
  score.setPoints(10);
  score.setProperty("stars", "3");
  // Points go out as a number, while properties keep their text form and stay quoted.
  EXPECT_EQ(R"({"level":"l1","score":{"points":10,"stars":"3"}})",
            LeaderboardJsonParser::toSubmitScoreJson(score).toString(false));
  // Properties are set after the number: one named "points" replaces it.
  score.setProperty("points", "7");
  EXPECT_EQ(R"({"level":"l1","score":{"points":"7","stars":"3"}})",
            LeaderboardJsonParser::toSubmitScoreJson(score).toString(false));
}

TEST(ScoresBody, DecryptsWithTheTokensKeyAndIsStable) {
  // Two JSON objects back to back, with no list or separator around them; the body must give the
  // text back exactly so.
  std::string const text = R"({"level":"a","score":{"points":1}}{"level":"b","score":{"points":2}})";
  // A one-character token, one of 300 characters and a digest show that the key does not depend on
  // a fixed token length.
  for (std::string const& token : {std::string("t"), std::string(300, 'k'), util::SHA1::hash("x")}) {
    vnt::ScoresBody const body(text, token);
    std::string const sent = body.getBody();
    // The same text and token must give the same body each time, so nothing random may enter the
    // encryption.
    EXPECT_EQ(sent, vnt::ScoresBody(text, token).getBody());
    // Standard base64 text can contain both characters; the body must contain neither.
    EXPECT_EQ(std::string::npos, sent.find_first_of("+/"));
    std::string plain;
    ASSERT_TRUE(testcloud::decryptScores(sent, token, plain));
    EXPECT_EQ(text, plain);
    // With a wrong token, decryption may fail or may yield other text. Only getting the original
    // text back is an error.
    EXPECT_FALSE(testcloud::decryptScores(sent, token + "x", plain) && plain == text);
  }
  EXPECT_EQ((std::set<std::string>{"Content-type: application/json", "EM: 1"}), vnt::ScoresBody("", "t").getHeaders());
}

TEST(LeaderboardFile, NamesFollowTheAccountIdWhenItIsAPlainFileName) {
  EXPECT_EQ("cirrant_game_scores_Ab-9_.x", Leaderboard::Impl::cacheFileName("Ab-9_.x"));
  // Ids with a slash or a space, and "..", are replaced by their SHA-1, so an account id cannot
  // lead the path out of its folder. The dots alone are not the reason, since "Ab-9_.x" is kept.
  for (char const* id : {"../x", "a/b", "..", "a b"})
    EXPECT_EQ(std::string("cirrant_game_scores_") + util::SHA1::hash(std::string(id)),
              Leaderboard::Impl::cacheFileName(id))
        << id;
}

TEST(LeaderboardFile, ReaderKeepsTheFirstResultOfAKeyAndRefusesDamagedFiles) {
  Leaderboard::Score s("lv", "me");
  s.setPoints(4);
  util::JSON entry;
  // The score is stored as a string holding its own JSON text, not as a nested object.
  entry["score"] = s.toString();
  util::JSON first;
  first["leaderBoardId"] = "lb";
  first["rank"] = 2;
  first["score"] = s.toString();
  // Same leaderboard and level as the first, so both map to one key and only the rank tells which
  // was kept.
  util::JSON second = first;
  second["rank"] = 9;
  util::JSON file;
  file["scoresToSend"] = std::vector<util::JSON>{entry, entry};
  file["cachedScores"] = std::vector<util::JSON>{first, second};

  std::list<Leaderboard::Impl::ScoreToSend> queue;
  std::map<std::string, Leaderboard::Result> cached;
  Leaderboard::Impl::fromJSON(file, queue, cached);
  ASSERT_EQ(2u, queue.size());
  EXPECT_EQ(4, queue.front().score.getPoints());
  // Callbacks are not part of the file, so entries read from it have none to call.
  EXPECT_FALSE(queue.front().onSuccess || queue.front().onFailure);
  // Entries written before they had ids get one from their place and text: equal
  // scores stay two entries, and every reader names them alike.
  std::string const digest = util::SHA1::hash(s.toString());
  EXPECT_EQ("0-" + digest, queue.front().id);
  EXPECT_EQ("1-" + digest, queue.back().id);
  util::JSON const written = Leaderboard::Impl::toJSON(queue, cached);
  // Wrapping the score text in util::JSON quotes and escapes it the way the writer does for a
  // string inside an object.
  EXPECT_EQ(R"({"id":"0-)" + digest + R"(","score":)" + util::JSON(s.toString()).toString(false) + "}",
            written.getArray("scoresToSend").at(0).toString(false));
  std::list<Leaderboard::Impl::ScoreToSend> again;
  std::map<std::string, Leaderboard::Result> againCached;
  Leaderboard::Impl::fromJSON(written, again, againCached);
  // The written id has to come back unchanged, so that an entry can still be recognised after the
  // file is saved and read again.
  EXPECT_EQ(queue.back().id, again.back().id);
  ASSERT_EQ(1u, cached.size());
  // The key is the leaderboard id, a dash and the level. Rank 2 came first in the list and is not
  // overwritten by 9.
  EXPECT_EQ(2, cached.at("lb-lv").getRank());
  // A rank past 32 bits reads back as written.
  std::map<std::string, Leaderboard::Result> const far = {{"lb-lv", Leaderboard::Result("lb", 3000000000, s)}};
  // `againCached` still holds rank 2 under this key from the read above, so the check below also
  // shows that a new read replaces the old entry.
  Leaderboard::Impl::fromJSON(Leaderboard::Impl::toJSON(queue, far), again, againCached);
  EXPECT_EQ(3000000000, againCached.at("lb-lv").getRank());

  // In order: no object at all, a missing cachedScores list, a score text without its fields, and
  // a rank given as text.
  std::string const damaged[] = {
      "null",
      R"({"scoresToSend":[]})",
      R"({"scoresToSend":[{"score":"{}"}],"cachedScores":[]})",
      R"({"scoresToSend":[],"cachedScores":[{"leaderBoardId":"lb","rank":"2","score":"x"}]})",
  };
  for (std::string const& text : damaged) {
    EXPECT_THROW(Leaderboard::Impl::fromJSON(parsed(text), queue, cached), util::JSON::JSONException) << text;
    // A failed read must leave the caller's queue as it was. The second text has a readable empty
    // queue and fails only for want of cachedScores, so storing each list as soon as it is read
    // would leave 0 entries here.
    EXPECT_EQ(2u, queue.size());
  }
}

}  // namespace
