/*
 * Checks email and password validation and the password reset against a test cloud. An address
 * first passes a local syntax check, and one that fails it is answered without a request. A
 * well-formed address goes to the service, whose numeric code becomes a status, while an HTTP
 * failure becomes an exception. The two kinds of outcome are kept apart: an unreadable reply still
 * gives EMAIL_INVALID, but a failed request throws.
 */
#include <string>

#include "support/IdentityFixture.h"
#include "support/cloud/AccountService.h"
#include "vnt/Exception.h"
#include "vnt/PasswordResetter.h"
#include "vnt/RegistrationValidator.h"
#include "vnt/VelkoDeviceIdentity.h"

namespace identitytest {
namespace {

using vnt::RegistrationValidator;

char const* const kValidatePath = "/identity/2.0/mivo/validate/email";

class RegistrationValidatorTest : public IdentityFixture {
 protected:
  RegistrationValidatorTest()
      : m_device(m_cloud.serverUrl(), m_cloud.clientId(), "1.0", m_cloud.clientSecret(), "", "", "", "") {}

  // Validators and the resetter are given its address, so it has to outlive them; as a fixture
  // member it lasts for the whole test.
  vnt::VelkoDeviceIdentity m_device;
};

TEST_F(RegistrationValidatorTest, PasswordNeedsEightBytesAndEmptyIsItsOwnStatus) {
  RegistrationValidator const validator(&m_device);
  EXPECT_EQ(RegistrationValidator::PASSWORD_EMPTY, validator.validatePassword(""));
  EXPECT_EQ(RegistrationValidator::PASSWORD_TOO_SHORT, validator.validatePassword("1234567"));
  EXPECT_EQ(RegistrationValidator::PASSWORD_VALID, validator.validatePassword("12345678"));
  // Eight spaces pass, so the length decides and the kind of character does not.
  EXPECT_EQ(RegistrationValidator::PASSWORD_VALID, validator.validatePassword("        "));
}

TEST_F(RegistrationValidatorTest, LocalAddressCheckRefusesWithoutARequest) {
  // 250 letters plus the 6 bytes of "@b.com" make 256, the longest address accepted; one more byte
  // is refused.
  std::string const local256 = std::string(250, 'a') + "@b.com";  // 256 bytes
  struct Row {
    std::string address;
    bool wellFormed;
  } const rows[] = {
      {local256, true},
      {"x" + local256, false},  // 257 bytes
      {"", false},
      {"@b.com", false},        // the at sign at index 0
      {"a.b@com", false},       // a full stop only before the at sign
      {"a@b.", true},           // the last full stop may be the last byte
      {"a@b@c.d", true},        // judged by the last at sign
      {"a@b.c@d", false},
      {"a+b@c.d", true},
      {"!#$%&'*+-/=?^_`{|}~@x.y", true},
      {"a b@c.d", false},
      {"a,b@c.d", false},
      {"a(b)@c.d", false},
      {"\"a\"@c.d", false},
      {"\xc3\xa9@c.d", false},  // bytes above 127
  };
  RegistrationValidator const validator(&m_device);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(row.wellFormed, RegistrationValidator::isEmailWellFormed(row.address));
    // The service check is called just for refused addresses. A well-formed one would cause a
    // request and break the final check that none was sent.
    if (!row.wellFormed) {
      EXPECT_EQ(RegistrationValidator::EMAIL_INVALID, validator.validateEmail(row.address));
    }
  }
  EXPECT_TRUE(m_cloud.requestsTo("POST", kValidatePath).empty());
}

TEST_F(RegistrationValidatorTest, LocalRefusalsNameTheByteOrTheOffsets) {
  LogLines log;
  EXPECT_FALSE(RegistrationValidator::isEmailWellFormed("a b@c.d"));
  EXPECT_FALSE(RegistrationValidator::isEmailWellFormed("a.b@com"));
  // The offending byte is printed as it is, here the space at index 1, which is why three spaces
  // stand between the dash and "at".
  EXPECT_EQ(1u, log.containing("Invalid email char found -   at 1").size()) << log.allText();
  // In a.b@com the at sign is at 3 and the last full stop at 1, and 3 > 1-1 refuses it. For a@b.
  // the test is 1 > 3-1, which is false, so that address passes.
  EXPECT_EQ(1u, log.containing("atOffset(3) > dotOffset-(1)").size()) << log.allText();
}

TEST_F(RegistrationValidatorTest, ServiceCodesMapToStatuses) {
  struct Row {
    char const* reply;
    RegistrationValidator::EmailStatus status;
    // True where the reply holds no numeric code: it is missing, a string, or not JSON at all. An
    // unknown number is also EMAIL_INVALID but leaves no parsing record.
    bool parseRecord;
  } const rows[] = {
      {"{\"code\":0}", RegistrationValidator::EMAIL_VALID, false},
      {"{\"code\":3}", RegistrationValidator::EMAIL_SERVER_CODE_3, false},
      {"{\"code\":4}", RegistrationValidator::EMAIL_SERVER_CODE_4, false},
      {"{\"code\":10}", RegistrationValidator::EMAIL_REGISTERED, false},
      {"{\"code\":1}", RegistrationValidator::EMAIL_INVALID, false},
      {"{\"code\":7}", RegistrationValidator::EMAIL_INVALID, false},
      {"{\"code\":11}", RegistrationValidator::EMAIL_INVALID, false},
      {"{\"code\":-2}", RegistrationValidator::EMAIL_INVALID, false},
      // Beyond int: not read by its low 32 bits (0 and 10 here).
      {"{\"code\":4294967296}", RegistrationValidator::EMAIL_INVALID, false},
      {"{\"code\":4294967306}", RegistrationValidator::EMAIL_INVALID, false},
      {"{\"code\":9007199254740992}", RegistrationValidator::EMAIL_INVALID, false},
      {"{\"code\":1e308}", RegistrationValidator::EMAIL_INVALID, false},
      {"{\"code\":-1e308}", RegistrationValidator::EMAIL_INVALID, false},
      {"{}", RegistrationValidator::EMAIL_INVALID, true},
      {"{\"code\":\"0\"}", RegistrationValidator::EMAIL_INVALID, true},
      {"not json", RegistrationValidator::EMAIL_INVALID, true},
  };
  RegistrationValidator const validator(&m_device);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.reply);
    testcloud::accountService(m_cloud).setValidationReply("p@x.com", row.reply);
    // A new capture for each row, so a parsing record from an earlier reply does not count for
    // this one.
    LogLines log;
    m_cloud.clearRequests();
    EXPECT_EQ(row.status, validator.validateEmail("p@x.com"));
    std::vector<testsupport::Request> const sent = m_cloud.requestsTo("POST", kValidatePath);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("email=p%40x.com", sent[0].body);
    EXPECT_EQ(row.parseRecord, !log.startingWith("Exception while parsing JSON: ").empty());
  }
}

TEST_F(RegistrationValidatorTest, FailedCheckThrowsItsStatus) {
  // The address is well formed, so the local check lets it through and the call reaches the fault.
  m_cloud.inject(testcloud::Fault("POST", kValidatePath).fail(500).beforeRoute());
  LogLines log;
  try {
    RegistrationValidator(&m_device).validateEmail("p@x.com");
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
  }
  EXPECT_EQ(1u, log.startingWith("validateEmail: HTTP Exception - 500").size());
}

TEST_F(RegistrationValidatorTest, ResetAnswersSentUnknownOrThrows) {
  testcloud::createEmailAccount(m_cloud, "known@x.com", "password1");
  vnt::PasswordResetter const resetter(&m_device);
  // 0 means the service accepted the reset, 1 that it does not know the address. Other failures
  // have no return value and are thrown.
  EXPECT_EQ(0, resetter.ResetPassword("known@x.com", "en"));
  EXPECT_EQ(1, resetter.ResetPassword("unknown@x.com", "en"));
  // Injected after the two normal answers, so it meets the third request, which is for a known
  // address and would otherwise succeed.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/mivo/reset/password").fail(500).beforeRoute());
  try {
    resetter.ResetPassword("known@x.com", "en");
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
  }
  std::vector<testsupport::Request> const sent = m_cloud.requestsTo("POST", "/identity/2.0/mivo/reset/password");
  // The failed request counts as well: known, unknown, then the one answered with 500.
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ("email=known%40x.com&locale=en", sent[0].body);
  EXPECT_FALSE(sent[0].header("X-Access-Token").empty());
}

}  // namespace
}  // namespace identitytest
