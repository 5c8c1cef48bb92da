/*
 * Checks the device login from both ends: what the identity object holds afterwards, and which
 * form fields the test cloud recorded for it. A test builds a device against the cloud, logs in,
 * then reads the newest recorded login through lastLoginForm, which splits the body into ordered
 * pairs so that order as well as content can be compared. The custom device model and persistent
 * id are set through free functions rather than on a device, so the fixture blanks them after each
 * test to keep them from reaching the next one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "pf/DeviceInfo.h"
#include "support/cloud/ClientSignature.h"
#include "vnt/AccountUUID.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/StringProtector.h"
#include "vnt/UniqueDeviceIdentifier.h"
#include "vnt/VelkoDeviceIdentity.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using vnt::IdentityBase;

// Accepts uppercase digits only, so a lowercase digest fails. The 40 digits stand for 20 bytes.
// The pattern is static and is compiled once, on the first call.
bool isHex40(std::string const& text) {
  static std::regex const pattern("^[0-9A-F]{40}$");
  return std::regex_match(text, pattern);
}

// Field names and values of a form body, in the order sent.
std::vector<std::pair<std::string, std::string>> formFields(std::string const& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // Worked through with "a=1&b=": the first pass finds the separator at 3 and stores a with 1, the
  // second finds none, takes the end of the text and stores b with an empty value. An empty body
  // gives no fields.
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string const pair = body.substr(start, end - start);
    size_t const eq = pair.find('=');
    // Splitting comes before decoding, so an encoded '&' or '=' inside a value stays part of that
    // value.
    fields.emplace_back(testcloud::urlDecode(pair.substr(0, eq)), testcloud::urlDecode(pair.substr(eq + 1)));
    // Steps over the separator. After the last field this lies one past the end of the body, which
    // ends the loop.
    start = end + 1;
  }
  return fields;
}

// Keeps the order and any duplicates, so comparing the result with a list also catches a field
// sent twice.
std::vector<std::string> names(std::vector<std::pair<std::string, std::string>> const& fields) {
  std::vector<std::string> out;
  for (auto const& field : fields) out.push_back(field.first);
  return out;
}

std::vector<std::string> names(vnt::FormData const& form) { return names(form.pairs()); }

class DeviceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { cloudtest::resetRegistry(); }
  void TearDown() override {
    VelkoDeviceIdentity_set_custom_device_model("");
    vnt::VelkoDeviceIdentity_set_custom_persistentGUID("");
  }

  // Looks at the most recent login, so a test with several logins has to copy each form before
  // starting the next. Without any login the result is empty, and a later at() on its map throws
  // instead of comparing blanks.
  std::vector<std::pair<std::string, std::string>> lastLoginForm() const {
    std::vector<testcloud::Request> const logins = m_cloud.requestsTo("POST", "/identity/2.0/access");
    return logins.empty() ? std::vector<std::pair<std::string, std::string>>() : formFields(logins.back().body);
  }

  testcloud::TestCloud m_cloud;
};

TEST_F(DeviceIdentityTest, LoginSendsTheFixedFieldsInOrderAndStoresTheTokens) {
  vnt::VelkoDeviceIdentity device(m_cloud.serverUrl(), m_cloud.clientId(), "", m_cloud.clientSecret(), "", "", "",
                                  "");
  // The device holds no token yet, so asking for one makes it log in; the single recorded login
  // below confirms that one exchange was enough.
  std::string const token = device.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
  EXPECT_EQ(1u, m_cloud.identity().deviceLogins().size());  // the cloud accepted the signature
  EXPECT_TRUE(m_cloud.identity().authorize(token));
  EXPECT_FALSE(device.getRefreshTokenValue().empty());

  auto const fields = lastLoginForm();
  // The offset from UTC is always "0" and the channel falls back to the platform
  // default, so both follow the eleven fixed fields.
  std::vector<std::string> const expected = {"clientId",      "clientSignature", "clientSalt",     "clientVersion",
                                             "persistentGuid", "installationId", "deviceType",     "os",
                                             "osVersion",     "sdkVersion",      "tarvixVersion",  "distributionChannel",
                                             "utcOffset"};
  EXPECT_EQ(expected, names(fields));
  // The map serves lookup by name. It would swallow duplicates, but the ordered comparison above
  // has already ruled them out.
  std::map<std::string, std::string> const values(fields.begin(), fields.end());
  EXPECT_EQ(m_cloud.clientId(), values.at("clientId"));
  EXPECT_EQ("", values.at("clientVersion"));  // sent although empty
  EXPECT_EQ(vnt::UniqueDeviceIdentifier::getIdentifier(), values.at("persistentGuid"));
  EXPECT_EQ(vnt::getAccountUUID(), values.at("installationId"));
  pf::DeviceInfo info;
  EXPECT_EQ(info.getModel(), values.at("deviceType"));
  EXPECT_EQ(info.getOSName(), values.at("os"));
  EXPECT_EQ(info.getOSVersion(), values.at("osVersion"));
  EXPECT_EQ("2000000", values.at("sdkVersion"));
  EXPECT_EQ("66595", values.at("tarvixVersion"));
  EXPECT_EQ(vnt::Cloud::getDistributionChannel(), values.at("distributionChannel"));
  EXPECT_EQ("0", values.at("utcOffset"));
  // The secret itself stays on the device; the cloud gets just the signature derived from it, with
  // the salt.
  EXPECT_EQ(0u, values.count("clientSecret"));
}

TEST_F(DeviceIdentityTest, OptionalFieldsFollowWhenSet) {
  // Here the arguments left empty in the previous test are filled in, which brings locale,
  // definition and buildId into the form.
  vnt::VelkoDeviceIdentity device(m_cloud.serverUrl(), m_cloud.clientId(), "2.1", m_cloud.clientSecret(), "de_DE",
                                  "Store", "hd", "b77");
  std::vector<std::string> const tail = {"distributionChannel", "locale", "utcOffset", "definition", "buildId"};
  std::vector<std::string> const all = names(device.getRequestParameters());
  // Eleven fixed fields plus the five of the tail. This has to be an ASSERT, because a shorter
  // list would make begin() + 11 below run past the end.
  ASSERT_EQ(16u, all.size());
  EXPECT_EQ(tail, std::vector<std::string>(all.begin() + 11, all.end()));
  EXPECT_EQ("Store", device.getDistributionChannel());
}

TEST_F(DeviceIdentityTest, EveryLoginHasAFreshSaltThatTheCloudVerifies) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  device->login();
  // Copied before the second login, since lastLoginForm would return the newer form from then on.
  auto const first = lastLoginForm();
  device->login();
  auto const second = lastLoginForm();
  ASSERT_EQ(2u, m_cloud.identity().deviceLogins().size());
  std::map<std::string, std::string> const a(first.begin(), first.end());
  std::map<std::string, std::string> const b(second.begin(), second.end());
  // Client id and secret are the same in both logins, so the differing salt is what makes the
  // signatures differ.
  EXPECT_NE(a.at("clientSalt"), b.at("clientSalt"));
  EXPECT_NE(a.at("clientSignature"), b.at("clientSignature"));
  for (auto const* form : {&a, &b}) {
    EXPECT_TRUE(isHex40(form->at("clientSalt"))) << form->at("clientSalt");
    EXPECT_TRUE(isHex40(form->at("clientSignature"))) << form->at("clientSignature");
  }
}

TEST_F(DeviceIdentityTest, SignatureMatchesAnIndependentComputation) {
  std::string const longSecret(200, 's');  // longer than an HMAC block
  struct Row {
    std::string secret;
    // The rows cover a plain pair, an empty secret, a secret longer than a block with an empty id,
    // and bytes outside printable ASCII, where a conversion of the text would change the result.
    std::string clientId;
  } const rows[] = {{"secret", "client"}, {"", "client"}, {longSecret, ""}, {"s\xC3\xA9", "id-\x01"}};
  for (Row const& row : rows) {
    // The pair holds the signature first and the salt second. The salt is new for each call, so
    // the expected value has to be computed from the one returned.
    std::pair<std::string, std::string> const signed_ = vnt::StringProtector::createSignature(row.secret, row.clientId);
    EXPECT_EQ(testcloud::expectedClientSignature(row.secret, row.clientId, signed_.second,
                                                 VNT_CLIENT_SIGNATURE_ITERATIONS),
              signed_.first)
        << row.clientId;
    // The same salt gives the same signature; another iteration count does not.
    EXPECT_EQ(signed_.first, vnt::StringProtector::createSignatureWithSalt(row.secret, row.clientId, signed_.second));
    // One iteration more must change the result; this shows that the count really enters the
    // computation.
    EXPECT_NE(testcloud::expectedClientSignature(row.secret, row.clientId, signed_.second,
                                                 VNT_CLIENT_SIGNATURE_ITERATIONS + 1),
              signed_.first);
  }
}

TEST_F(DeviceIdentityTest, RejectedLoginThrowsTheStatusAndKeepsTheTokens) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  device->login();
  std::string const held = device->getAccessTokenValue();
  // Makes the next login answer 403 although the credentials are right, so the failure comes after
  // a token is already held.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/access").fail(403).beforeRoute());
  try {
    device->login();
    // Reached only when login returned normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Login level 1 failure: 403", e.what());
    EXPECT_EQ(403, e.getStatus());
  }
  // A failed login must not clear or replace the token obtained earlier.
  EXPECT_EQ(held, device->getAccessTokenValue());

  // A wrong secret fails the cloud's signature check.
  std::unique_ptr<vnt::VelkoDeviceIdentity> impostor(cloudtest::newDevice(m_cloud, "not-the-secret"));
  try {
    impostor->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(401, e.getStatus());
    // Error texts end up in logs and messages, so the secret must not appear in them.
    EXPECT_EQ(std::string::npos, std::string(e.what()).find("not-the-secret"));
  }
  EXPECT_FALSE(impostor->isLoggedIn());
}

TEST_F(DeviceIdentityTest, CustomModelAndPersistentIdOverrideTheirFields) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  VelkoDeviceIdentity_set_custom_device_model("Bench Rig 9");
  vnt::VelkoDeviceIdentity_set_custom_persistentGUID("custom-guid");

  // Kept in a variable because the map below is filled from two pairs() calls, whose iterators
  // must belong to one container that is still alive.
  vnt::FormData const form = device->getRequestParameters();
  std::map<std::string, std::string> const built(form.pairs().begin(), form.pairs().end());
  EXPECT_EQ("Bench Rig 9", built.at("deviceType"));
  EXPECT_EQ("custom-guid", built.at("persistentGuid"));

  // The two overrides differ here: the model reaches the login form as well, while the persistent
  // id shows just in getRequestParameters.
  device->login();
  auto const sentFields = lastLoginForm();
  std::map<std::string, std::string> const sent(sentFields.begin(), sentFields.end());
  EXPECT_EQ("Bench Rig 9", sent.at("deviceType"));
  EXPECT_EQ(vnt::UniqueDeviceIdentifier::getIdentifier(), sent.at("persistentGuid"));  // the login ignores it

  // An empty string switches the override off, and the model reported by the system comes back.
  VelkoDeviceIdentity_set_custom_device_model("");
  vnt::FormData const plain = device->getRequestParameters();
  std::map<std::string, std::string> const restored(plain.pairs().begin(), plain.pairs().end());
  EXPECT_EQ(pf::DeviceInfo().getModel(), restored.at("deviceType"));
}

TEST_F(DeviceIdentityTest, ReplyWithoutSegmentKeepsTheHeldOne) {
  testcloud::Config config;
  config.deviceSegment = "9";
  // A cloud of its own, because the segment is part of the configuration given at construction.
  testcloud::TestCloud segmented(config);
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(segmented));
  device->login();
  EXPECT_EQ("9", device->getSegment());
  // Replaces the login reply by one without a segment. The second login must take over the new
  // token and still leave the segment from the first in place.
  segmented.route("POST", "/identity/2.0/access", [](testcloud::Request const&) {
    return testcloud::jsonReply(200, "{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"expiresIn\":0}");
  });
  device->login();
  EXPECT_EQ("a", device->getAccessTokenValue());
  EXPECT_EQ("9", device->getSegment());
}

}  // namespace
