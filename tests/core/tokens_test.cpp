/*
 * Checks how token sets are built, judged expired and renewed. A set comes from constructor
 * arguments, a session reply or an access reply; the two replies give a lifetime in seconds, which
 * becomes an absolute time by adding the clock. Tests of those replies therefore read the clock
 * before and after and expect a time between the two. The later tests put such sets into an
 * identity whose scripted login hands out numbered tokens, so the token's number shows how many
 * logins have happened.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "core/IdentityBaseImpl.h"
#include "core/JsonAccessParser.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/IdentityBase.h"
#include "vnt/Tokens.h"

namespace {

long now() { return static_cast<long>(std::time(nullptr)); }

// Asks about given times instead of the clock, so the boundary can be hit to the second: with
// expiry T, T - 601 is still valid and T - 600 is not. The missing access token outweighs the
// expiry, even one 99999 seconds ahead.
TEST(TokensTest, ExpiryRuleHasATenMinuteMargin) {
  long const T = 1700000000;
  struct Row {
    char const* access;
    long expiration;
    long at;
    bool expired;
  } const rows[] = {
      {"a", T, T - 601, false},   // one second before the margin
      {"a", T, T - 600, true},    // the margin itself
      {"a", T, T, true},
      {"a", 0, T, false},         // no expiry known: never expires by time
      {"a", 0, 0, false},
      {"", 0, T, true},           // no access token: always expired
      {"", T + 99999, T, true},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.access) + " exp " + std::to_string(row.expiration) + " at " + std::to_string(row.at));
    vnt::Tokens const tokens(row.access, "r", row.expiration, "");
    EXPECT_EQ(row.expired, tokens.hasAccessTokenExpiredAt(row.at));
  }
  // The clock form uses the current time.
  EXPECT_FALSE(vnt::Tokens("a", "r", now() + 1300, "").hasAccessTokenExpired());
  EXPECT_TRUE(vnt::Tokens("a", "r", now() - 1, "").hasAccessTokenExpired());
}

// The margin is the smaller of 600 seconds and half the lifetime left when the set is built. For
// 300 seconds the half is 150, so expiry begins at second 150. If the clock ticks before
// construction, the lifetime is 299, the half 149 and the start 151, so the rows ask about 149 and
// 151 and leave 150 out.
TEST(TokensTest, MarginIsAtMostHalfTheLifetime) {
  struct Row {
    long lifetime;  // seconds from now to the expiry
    long valid;     // seconds from now at which the token still counts
    long expired;   // seconds from now from which it is expired
  } const rows[] = {
      {300, 149, 151},     // half of 300 (or of 299 when the clock ticks meanwhile)
      {2, 0, 2},
      {1200, 599, 601},    // half is 600: the full margin
      {3600, 2999, 3000},  // the full margin of 600
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.lifetime);
    // Taken before the set is built, so the constructor's own clock reading can only be the same
    // or later.
    long const start = now();
    vnt::Tokens const tokens("a", "r", start + row.lifetime, "");
    EXPECT_FALSE(tokens.hasAccessTokenExpiredAt(start + row.valid));
    EXPECT_TRUE(tokens.hasAccessTokenExpiredAt(start + row.expired));
  }
  // A session reply's 300-second token is not renewed on every call.
  util::JSON reply;
  // With a fixed margin of 600 seconds this token would count as expired on arrival, and every
  // call would log in again.
  reply.parse(R"({"segments":[],"userAuth":{"accessToken":"A","refreshToken":"R","expiresIn":300}})");
  EXPECT_FALSE(vnt::Tokens(reply).hasAccessTokenExpired());
}

// The expiry and the time asked about are the caller's: any long, the ends of
// the range included, gives an answer and no overflow.
TEST(TokensTest, ExpiryAtTheEndsOfTheRange) {
  long const T = 1700000000;
  long const most = std::numeric_limits<long>::max();
  long const least = std::numeric_limits<long>::min();
  // Plain subtraction of the margin from the smallest long, or addition of it to the largest,
  // would overflow, which is undefined for signed numbers. The row with -1 shows that only 0
  // stands for an unknown expiry; a negative one is long past.
  struct Row {
    long expiration;
    long at;
    bool expired;
  } const rows[] = {
      {least, T, true},      {least, least, true}, {least + 1, least, true}, {-1, T, true},
      {most, T, false},      {most, most, true},   {most, most - 601, false}, {T, least, false},
      {T, most, true},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::to_string(row.expiration) + " at " + std::to_string(row.at));
    EXPECT_EQ(row.expired, vnt::Tokens("a", "r", row.expiration, "").hasAccessTokenExpiredAt(row.at));
  }
}

TEST(TokensTest, ConstructorsAndClearing) {
  // The two-argument form takes the refresh token and the segment; the access token stays empty,
  // so the set counts as expired although its expiry is 0.
  vnt::Tokens seeded("stored-refresh", "4");
  EXPECT_EQ("", seeded.getAccessToken());
  EXPECT_EQ("stored-refresh", seeded.getRefreshToken());
  EXPECT_EQ("4", seeded.getSegment());
  EXPECT_EQ(0, seeded.getExpirationTime());

  vnt::Tokens full("a", "r", 42, "s");
  // Only the access token goes; the expiry of 42 stays behind, which does no harm because an empty
  // access token is expired whatever the time.
  full.resetAccessToken();
  EXPECT_EQ("", full.getAccessToken());
  EXPECT_EQ("r", full.getRefreshToken());
  EXPECT_EQ(42, full.getExpirationTime());
  full.invalidateRefreshToken();
  EXPECT_EQ("", full.getRefreshToken());
  EXPECT_EQ("s", full.getSegment());
  // Unlike the two calls before it, this clears the segment and the expiry as well.
  full.reset();
  EXPECT_EQ("", full.getSegment());
  EXPECT_EQ(0, full.getExpirationTime());
}

TEST(TokensTest, SessionReplyJoinsSegmentsAndAlwaysAddsTheClock) {
  util::JSON reply;
  reply.parse(R"({"segments":[12,7],"userAuth":{"accessToken":"A","refreshToken":"R","expiresIn":3600}})");
  long const before = now();
  vnt::Tokens const tokens(reply);
  // The numbers are joined in the order of the array, with a comma and a space.
  EXPECT_EQ("12, 7", tokens.getSegment());
  EXPECT_EQ("A", tokens.getAccessToken());
  EXPECT_EQ("R", tokens.getRefreshToken());
  EXPECT_GE(tokens.getExpirationTime(), before + 3600);
  EXPECT_LE(tokens.getExpirationTime(), now() + 3600);

  // expiresIn 0 still adds the clock: the token is expired at once.
  reply.parse(R"({"segments":[3],"userAuth":{"accessToken":"A","refreshToken":"R","expiresIn":0}})");
  // The access reply's reader differs: there a lifetime of 0 gives expiry 0, which means unknown,
  // and the token does not expire by time.
  vnt::Tokens const immediate(reply);
  EXPECT_EQ("3", immediate.getSegment());
  EXPECT_NE(0, immediate.getExpirationTime());
  EXPECT_TRUE(immediate.hasAccessTokenExpired());

  reply.parse(R"({"segments":[],"userAuth":{"accessToken":"A","refreshToken":"R","expiresIn":10}})");
  EXPECT_EQ("", vnt::Tokens(reply).getSegment());

  reply.parse(R"({"segments":[1],"userAuth":{"accessToken":"A","expiresIn":10}})");
  // Braces are needed: with parentheses the statement would declare a new variable named reply
  // instead of building a set from the existing one.
  EXPECT_THROW(vnt::Tokens{reply}, util::JSON::KeyNotFound);
  reply.parse(R"({"segments":"1","userAuth":{"accessToken":"A","refreshToken":"R","expiresIn":10}})");
  EXPECT_THROW(vnt::Tokens{reply}, util::JSON::BadType);
}

TEST(JsonAccessParserTest, ReadsAccessReplies) {
  // A segment that is a number is treated as absent instead of failing the reply. A lifetime of 0
  // or below gives expiry 0, so no time is added.
  struct Row {
    char const* text;
    char const* segment;
    long expiresIn;  // -1: expiration time 0 expected
  } const rows[] = {
      {R"({"accessToken":"A","refreshToken":"R","expiresIn":3600,"segment":"5"})", "5", 3600},
      {R"({"accessToken":"A","refreshToken":"R","expiresIn":3600})", "", 3600},
      {R"({"accessToken":"A","refreshToken":"R","expiresIn":3600,"segment":5})", "", 3600},
      {R"({"accessToken":"A","refreshToken":"R","expiresIn":0})", "", -1},
      {R"({"accessToken":"A","refreshToken":"R","expiresIn":-5})", "", -1},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.text);
    long const before = now();
    // The clock was read just before this and is read again in the checks, so a second that passes
    // in between does not fail the test.
    vnt::Tokens const tokens = vnt::JsonAccessParser().parse(row.text);
    EXPECT_EQ("A", tokens.getAccessToken());
    EXPECT_EQ("R", tokens.getRefreshToken());
    EXPECT_EQ(row.segment, tokens.getSegment());
    if (row.expiresIn < 0) {
      EXPECT_EQ(0, tokens.getExpirationTime());
    } else {
      EXPECT_GE(tokens.getExpirationTime(), before + row.expiresIn);
      EXPECT_LE(tokens.getExpirationTime(), now() + row.expiresIn);
    }
  }
}

// An "expiresIn" beyond int saturates in both readers: its low 32 bits would
// turn a long lifetime into an expired token, or 2^32 + 10 into ten seconds.
TEST(JsonAccessParserTest, ExpiresInBeyondIntSaturates) {
  // Limits of int, not long: the readers cap the lifetime at int's range before adding it to the
  // clock.
  long const most = std::numeric_limits<int>::max();
  long const least = std::numeric_limits<int>::min();
  // The number is kept as text and spliced into the JSON unquoted, so the parser sees this exact
  // spelling. Both 4294967306 and -4294967286 have low 32 bits worth 10, so truncation would turn
  // either into ten seconds; 2147483648 would turn negative.
  struct Row {
    char const* expiresIn;
    long added;
  } const rows[] = {
      {"2147483647", most}, {"2147483648", most}, {"4294967306", most},   {"9007199254740992", most},
      {"1e308", most},      {"-2147483649", least}, {"-4294967286", least}, {"-1e308", least},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.expiresIn);
    long const before = now();
    util::JSON session;
    session.parse(std::string(R"({"segments":[],"userAuth":{"accessToken":"A","refreshToken":"R","expiresIn":)") +
                  row.expiresIn + "}}");
    vnt::Tokens const fromSession(session);
    vnt::Tokens const fromAccess = vnt::JsonAccessParser().parse(
        std::string(R"({"accessToken":"A","refreshToken":"R","expiresIn":)") + row.expiresIn + "}");
    EXPECT_GE(fromSession.getExpirationTime(), before + row.added);
    EXPECT_LE(fromSession.getExpirationTime(), now() + row.added);
    // A large negative lifetime ends up far in the past in the session form, hence expired.
    EXPECT_EQ(row.added < 0, fromSession.hasAccessTokenExpired());
    if (row.added < 0) {
      // The access form stores 0 for the same number, by its rule for lifetimes that are not
      // positive.
      EXPECT_EQ(0, fromAccess.getExpirationTime());
    } else {
      EXPECT_GE(fromAccess.getExpirationTime(), before + row.added);
      EXPECT_LE(fromAccess.getExpirationTime(), now() + row.added);
    }
  }
}

TEST(JsonAccessParserTest, RejectsRepliesWithoutBothTokens) {
  // Two kinds of refusal: a missing key, a wrong type or text that is not JSON gives the parse
  // error, while a token that is present but empty gives the other message, for the refresh token
  // too.
  struct Row {
    char const* text;
    char const* message;
  } const rows[] = {
      {R"({"accessToken":"A","expiresIn":1})", "JSON parse error when parsing access response"},
      {R"({"accessToken":"A","refreshToken":"R"})", "JSON parse error when parsing access response"},
      {R"({"accessToken":1,"refreshToken":"R","expiresIn":1})", "JSON parse error when parsing access response"},
      {"not json", "JSON parse error when parsing access response"},
      {"", "JSON parse error when parsing access response"},
      {R"({"accessToken":"","refreshToken":"R","expiresIn":1})", "Server responded with empty access token"},
      {R"({"accessToken":"A","refreshToken":"","expiresIn":1})", "Server responded with empty access token"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.text);
    // Caught by hand because both the message and the status are checked; -1 marks a failure that
    // has no HTTP status.
    try {
      vnt::JsonAccessParser().parse(row.text);
      ADD_FAILURE() << "no exception";
    } catch (vnt::Exception const& e) {
      EXPECT_STREQ(row.message, e.what());
      EXPECT_EQ(-1, e.getStatus());
    }
  }
}

// Only the segment is carried over from the old set. The access and refresh tokens are always the
// new ones, as the last two checks show.
TEST(IdentityBaseImplTest, UpdateKeepsAHeldSegmentWhenTheNewSetHasNone) {
  struct Row {
    char const* held;
    char const* incoming;
    char const* result;
  } const rows[] = {{"5", "", "5"}, {"5", "6", "6"}, {"", "", ""}, {"", "7", "7"}};
  for (Row const& row : rows) {
    vnt::IdentityBase::Impl impl;
    impl.updateTokens(vnt::Tokens("a", "r", 0, row.held));
    impl.updateTokens(vnt::Tokens("b", "q", 0, row.incoming));
    EXPECT_EQ(row.result, impl.getSegment()) << row.held << " then " << row.incoming;
    EXPECT_EQ("b", impl.getAccessToken());
    EXPECT_EQ("q", impl.getRefreshToken());
  }
}

// An identity whose login hands out numbered tokens, or fails on demand.
class ScriptedIdentity : public vnt::IdentityBase {
 public:
  // Called by IdentityBase when a token is needed and the held one has expired. The count rises
  // before the throw, so a failed login uses up a number and the next token skips it.
  void login() override {
    ++logins;
    if (failWith != 0) throw vnt::Exception("scripted login failure", failWith);
    updateTokens(vnt::Tokens("access-" + std::to_string(logins), "refresh", expiration, ""));
  }
  std::string getServerUrl() const override { return "http://unused"; }
  std::string getDistributionChannel() const override { return ""; }
  std::string getClientId() const override { return "client"; }

  int logins = 0;
  int failWith = 0;
  // 0 is the unknown expiry, so by default a token lasts until it is reset; a test sets a past
  // time to force a login on every call.
  long expiration = 0;
};

// isLoggedIn is read without the tokens' lock: every change of the tokens keeps it in
// step with the access token held.
TEST(IdentityBaseTest, LoggedInFollowsEveryTokenChange) {
  // One identity goes through all the steps, so each expected value depends on the steps before
  // it; inserting or moving one changes the rest.
  ScriptedIdentity identity;
  struct Step {
    char const* what;
    std::function<void()> change;
  };
  Step const steps[] = {
      {"tokens stored", [&] { identity.updateTokens(vnt::Tokens("access", "refresh", 0, "")); }},
      {"refresh token invalidated", [&] { identity.invalidateRefreshToken(); }},
      {"access token reset", [&] { identity.resetAccessToken(); }},
      {"tokens stored again", [&] { identity.updateTokens(vnt::Tokens("access", "refresh", 0, "")); }},
      {"tokens without access token", [&] { identity.updateTokens(vnt::Tokens("", "refresh", 0, "")); }},
      {"logged in", [&] { identity.getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT); }},
      {"logged out", [&] { identity.logout(); }},
  };
  // One value for each step, in the same order; the loop's bound comes from steps, so both arrays
  // must grow together. Losing the refresh token leaves the identity logged in, while storing a
  // set with an empty access token logs it out.
  bool const expected[] = {true, true, false, true, false, true, false};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i].change();
    EXPECT_EQ(expected[i], identity.isLoggedIn()) << steps[i].what;
    // getAccessTokenValue returns what is held without logging in, so the check does not disturb
    // the state it looks at.
    EXPECT_EQ(expected[i], !identity.getAccessTokenValue().empty()) << steps[i].what;
  }
}

TEST(IdentityBaseTest, AccessTokenLogsInOnlyWhenExpired) {
  ScriptedIdentity identity;
  EXPECT_FALSE(identity.isLoggedIn());
  EXPECT_EQ("access-1", identity.getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT));
  EXPECT_EQ("access-1", identity.getAccessToken(vnt::IdentityBase::TOKEN_MODE_DEVICE_FALLBACK));
  EXPECT_EQ(1, identity.logins);
  EXPECT_TRUE(identity.isLoggedIn());

  // Expired on arrival: every call renews.
  identity.expiration = now() - 1;
  // access-1 has no expiry and would be returned for ever; it has to be dropped before the new
  // expiration can take effect.
  identity.resetAccessToken();
  // The token is handed out as the login left it, although it is already expired: one call makes
  // one login and does not repeat it.
  EXPECT_EQ("access-2", identity.getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT));
  EXPECT_EQ("access-3", identity.getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT));

  // The refresh token logs in first when the access token has expired.
  EXPECT_EQ("refresh", identity.getRefreshToken());
  // Three logins for the three access tokens and a fourth made by getRefreshToken, since access-3
  // had expired.
  EXPECT_EQ(4, identity.logins);

  identity.logout();
  EXPECT_EQ("", identity.getAccessTokenValue());
  EXPECT_EQ("", identity.getRefreshTokenValue());
}

TEST(IdentityBaseTest, FailedLoginPassesOnAndLeavesNoAccessToken) {
  ScriptedIdentity identity;
  identity.expiration = now() - 1;  // held but expired
  // Called directly so that access-1 is held, already expired, before the failure is switched on.
  identity.login();
  identity.failWith = 503;
  try {
    identity.getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT);
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(503, e.getStatus());
  }
  // The expired access token is gone even though the login failed, while the refresh token is kept
  // for a later attempt.
  EXPECT_EQ("", identity.getAccessTokenValue());
  EXPECT_EQ("refresh", identity.getRefreshTokenValue());
  // The mutex was released: the next call logs in again.
  identity.failWith = 0;
  identity.expiration = 0;
  // The number is 3 because the failed login was the second.
  EXPECT_EQ("access-3", identity.getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT));
}

}  // namespace
