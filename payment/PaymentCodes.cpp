// The payment service's codes, gifts and rewards: verify and redeem a promotion
// code, send a gift, verify a reward rule, and the reward catalog. Each request
// runs on the code kit, a released one: the service never waits for it.

#include <exception>
#include <limits>
#include <string>

#include "core/AnswerOnThrow.h"
#include "core/ServiceWorkers.h"
#include "core/TraceMask.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "net/HttpResponse.h"
#include "payment/PaymentImpl.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

namespace {

char const* const TAG = "Cirrant/Payment";
char const* const UNREADABLE_REPLY = "Can't parse JSON response from server";
char const* const UNKNOWN_EXCEPTION = "Unknown exception";

#define CODES_LOG(...) LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, __VA_ARGS__)

// `text` with every occurrence of the code masked: a code is a bearer secret
// until redeemed, and a server's failure text may repeat it.
std::string withoutCode(std::string text, std::string const& code) {
  // An empty string is found at every position, so without this return the loop below would insert
  // masks without end.
  if (code.empty()) return text;
  std::string const mask = trace::kTraceMask;
  // The search resumes behind the inserted mask. Starting again at `at` would loop forever on a
  // code that is itself part of the mask.
  for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + mask.size()))
    text.replace(at, code.size(), mask);
  return text;
}

util::JSON parsed(std::string const& body) {
  // A malformed body throws out of here, and the workers below turn that into their failed answer.
  util::JSON json;
  json.parse(body);
  return json;
}

// The nearest int: a server's number beyond 32 bits keeps its sign, where its
// low bits alone could turn "not before long" into "now".
int toInt(long long value) {
  // For example, 4294967296 comes out as 2147483647, although its low 32 bits are 0; -4294967296
  // comes out as -2147483648.
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The reply's string "result"; throws the fixed failure without one.
std::string resultOf(util::JSON const& reply) {
  // A missing result and one that is not a string both throw here, unlike in parseCodeResponse,
  // which returns an error code for them.
  if (!reply.hasString("result")) throw Exception(UNREADABLE_REPLY);
  return reply.getString("result");
}

}  // namespace

// ---- the outcome tables

int Payment::Impl::parseCodeResponse(std::string const& body) {
  // Gives 0 only for "OK". A reply without a string result gives ERROR_CODE_FAILED, but a body
  // that is not JSON throws instead, so a caller needs a handler for that.
  util::JSON const reply = parsed(body);
  if (!reply.hasString("result")) return ERROR_CODE_FAILED;
  std::string const& result = reply.getString("result");
  struct Row {
    char const* result;
    int status;
  };
  static Row const rows[] = {
      {"OK", 0},
      {"CODE_NOT_FOUND", ERROR_CODE_NOT_FOUND},
      {"CODE_EXPIRED", ERROR_CODE_EXPIRED},
      {"MAX_REDEEMS_EXCEEDED", ERROR_CODE_MAX_REDEEMS_EXCEEDED},
      {"MAX_ACCOUNTS_EXCEEDED", ERROR_CODE_MAX_ACCOUNTS_EXCEEDED},
      {"CODE_NOT_YET_VALID", ERROR_CODE_NOT_YET_VALID},
      {"RATE_LIMIT_EXCEEDED", ERROR_CODE_RATE_LIMIT_EXCEEDED},
      {"PRODUCT_NOT_FOUND", ERROR_CODE_PRODUCT_NOT_FOUND},
  };
  // The comparison is exact and case-sensitive: {"result":"CODE_EXPIRED"} gives
  // ERROR_CODE_EXPIRED, while "ok", or a result the table does not know, matches no row and ends
  // as ERROR_CODE_FAILED.
  for (Row const& row : rows)
    if (result == row.result) return row.status;
  return ERROR_CODE_FAILED;
}

std::string Payment::Impl::parseVoucherData(util::JSON const& body) {
  // The voucher is optional in a reply: its absence gives an empty id, not a failure.
  if (!body.hasObject("voucher")) return std::string();
  return body.get("voucher").getString("id");
}

// PRODUCT_NOT_FOUND maps to a gift error here and to a code error in the table above, so the two
// mappings cannot be merged. Unlisted results fold into ERROR_GIFT_FAILED.
int Payment::Impl::parseGiftResponse(std::string const& result) {
  if (result == "OK") return 0;
  if (result == "RULE_NOT_FOUND") return ERROR_RULE_NOT_FOUND;
  if (result == "PRODUCT_NOT_FOUND") return ERROR_GIFT_PRODUCT_NOT_FOUND;
  if (result == "LIMIT_EXCEEDED") return ERROR_LIMIT_EXCEEDED;
  return ERROR_GIFT_FAILED;
}

// ---- the workers

void Payment::Impl::verifyRewardCode(ServiceWorkers& kit, IdentityBase& identity, std::string const& code,
                                     SuccessCallback const& onSuccess, ErrorCallback const& onError) {
  // One of no std type (a game's log listener may throw anything): answered
  // alike; the kit logs it.
  auto const unknown = [&] {
    // Posted, not called, so the callback does not run on this worker thread. The posted lambda
    // captures copies, since the worker's locals may be gone when it runs.
    if (onError) kit.post([onError] { onError(ERROR_CODE_FAILED, UNREADABLE_REPLY); });
  };
  // A worker gives one answer at most. answerOnThrow runs `unknown` for what escapes the body, and
  // answered() tells it that an answer has already been given, so a throw after that brings no
  // second one.
  answerOnThrow(unknown, [&](CallAnswered& answered) {
    try {
      ServiceRequest request("codes", "1.0", "verify");
      request << std::make_pair(std::string("code"), code);
      net::HttpResponse const response = HttpCloudClient().get(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
      // The outcome comes from the body's result; the HTTP status is not looked at here.
      int const status = parseCodeResponse(response.body);
      if (status != 0) {
        if (onError) kit.post([onError, status] { onError(status, "Can't verify reward code"); });
        return;
      }
      // Parsed a second time because parseCodeResponse returns only the status. An OK without a
      // product is still a failure: {"result":"OK"} alone throws on the next line and reaches
      // onError with ERROR_CODE_FAILED.
      util::JSON const reply = parsed(response.body);
      if (!reply.hasString("productId")) throw Exception(UNREADABLE_REPLY);
      std::string const productId = reply.getString("productId");
      if (onSuccess) kit.post([onSuccess, productId] { onSuccess(productId); });
    } catch (std::exception const& e) {
      // Answered first: a game's log listener may throw.
      if (onError) kit.post([onError] { onError(ERROR_CODE_FAILED, UNREADABLE_REPLY); });
      // Has to stand between the answer and the log call: if a listener throws, the exception
      // leaves this handler, and without the mark `unknown` would answer again.
      answered();
      CODES_LOG("Exception in %s: %s", "verifyRewardCode", withoutCode(e.what(), code).c_str());
    }
  });
}

void Payment::Impl::redeem(ServiceWorkers& kit, IdentityBase& identity, std::string const& code,
                           RedeemCallback const& onSuccess, ErrorCallback const& onError) {
  auto const unknown = [&] {
    // Redeem failures carry the code itself in place of a message, which lets the caller tell
    // which redemption failed.
    if (onError) kit.post([onError, code] { onError(ERROR_CODE_FAILED, code); });
  };
  answerOnThrow(unknown, [&](CallAnswered& answered) {
    try {
      ServiceRequest request("codes", "1.0", "redeem");
      FormData form;
      form.append("code", code);
      request << FormDataBody(form);
      // Quiet: the form holds the code.
      net::HttpResponse const response =
          HttpCloudClient().post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, true);
      int const status = parseCodeResponse(response.body);
      // Read before the status is checked, but only the success answer passes it on. It is empty
      // for a reply without a voucher.
      std::string const voucherId = parseVoucherData(parsed(response.body));
      if (status != 0) {
        if (onError) kit.post([onError, status, code] { onError(status, code); });
        return;
      }
      if (onSuccess) kit.post([onSuccess, code, voucherId] { onSuccess(code, voucherId); });
    } catch (std::exception const& e) {
      if (onError) kit.post([onError, code] { onError(ERROR_CODE_FAILED, code); });
      answered();
      CODES_LOG("Exception in %s: %s", "redeem", withoutCode(e.what(), code).c_str());
    }
  });
}

void Payment::Impl::sendToAnotherAccount(ServiceWorkers& kit, IdentityBase& identity, std::string const& id,
                                         std::string const& targetAccountId, SuccessCallback const& onSuccess,
                                         ErrorCallback const& onError) {
  auto const unknown = [&] {
    if (onError) kit.post([onError] { onError(ERROR_GIFT_FAILED, UNKNOWN_EXCEPTION); });
  };
  answerOnThrow(unknown, [&](CallAnswered& answered) {
    try {
      util::JSON body;
      body["id"] = id;
      body["targetAccountId"] = targetAccountId;
      ServiceRequest request("reward", "1.0", "deliverGift");
      request << JsonBody(body);
      net::HttpResponse const response =
          HttpCloudClient().post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
      util::JSON const reply = parsed(response.body);
      std::string const result = resultOf(reply);
      std::string const voucherId = parseVoucherData(reply);
      if (result == "OK") {
        if (onSuccess) kit.post([onSuccess, voucherId] { onSuccess(voucherId); });
        return;
      }
      int const status = parseGiftResponse(result);
      // The server's own result goes along as the text, for example ERROR_LIMIT_EXCEEDED with
      // "LIMIT_EXCEEDED". An unlisted result becomes ERROR_GIFT_FAILED, but its name still reaches
      // the caller.
      if (onError) kit.post([onError, status, result] { onError(status, result); });
    } catch (std::exception const& e) {
      // Copied because what() points to memory tied to the exception, which may be gone when the
      // posted callback runs.
      std::string const message = e.what();
      if (onError) kit.post([onError, message] { onError(ERROR_GIFT_FAILED, message); });
      answered();
      CODES_LOG("Exception in %s: %s", "sendToAnotherAccount", message.c_str());
    }
  });
}

void Payment::Impl::verifyRewardRule(ServiceWorkers& kit, IdentityBase& identity, std::string const& id,
                                     RewardCallback const& onSuccess, ErrorCallback const& onError) {
  auto const unknown = [&] {
    if (onError) kit.post([onError] { onError(ERROR_GIFT_FAILED, UNKNOWN_EXCEPTION); });
  };
  answerOnThrow(unknown, [&](CallAnswered& answered) {
    try {
      ServiceRequest request("reward", "1.0", "verify");
      request << std::make_pair(std::string("id"), id);
      net::HttpResponse const response = HttpCloudClient().get(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
      util::JSON const reply = parsed(response.body);
      std::string const result = resultOf(reply);
      std::string const ruleId = reply.hasString("id") ? reply.getString("id") : std::string();
      // -1 stands for a reply without the number. A number that is sent gets clamped, so a huge
      // wait stays positive and passes the >= 0 test below.
      int const nextAvailable = reply.hasNumber("nextAvailable") ? toInt(reply.getInt64("nextAvailable")) : -1;
      // A reached limit with a known next time counts as success: LIMIT_EXCEEDED with
      // nextAvailable 3600 calls onSuccess with 3600. Without the number, or with a negative one,
      // it goes to onError as ERROR_LIMIT_EXCEEDED. For OK the number is not tested, so onSuccess
      // may get -1.
      if (result == "OK" || (result == "LIMIT_EXCEEDED" && nextAvailable >= 0)) {
        if (onSuccess) kit.post([onSuccess, ruleId, nextAvailable] { onSuccess(ruleId, nextAvailable); });
        return;
      }
      int const status = result == "RULE_NOT_FOUND"   ? ERROR_RULE_NOT_FOUND
                         : result == "LIMIT_EXCEEDED" ? ERROR_LIMIT_EXCEEDED
                                                      : ERROR_REWARD_FAILED;
      if (onError) kit.post([onError, status] { onError(status, "Can't verify reward Id"); });
    } catch (std::exception const& e) {
      std::string const message = e.what();
      if (onError) kit.post([onError, message] { onError(ERROR_GIFT_FAILED, message); });
      answered();
      CODES_LOG("Exception in %s: %s", "verifyRewardRule", message.c_str());
    }
  });
}

// ---- the calls

bool Payment::Impl::startCodeWorker(char const* call,
                                    std::function<void(ServiceWorkers&, IdentityBase&)> const& task) {
  // True means a worker has taken the task. A missing identity, one being released and a worker
  // that cannot be started all come out as false; then the task never runs and no callback is
  // called.
  try {
    IdentityBase* const identity = m_identity->getIdentityBase();
    if (!identity) throw Exception("No identity to send with");
    // Taken into a local because the worker may still run when the service is gone: the task works
    // with the kit and the identity and must not touch `this`.
    ServiceWorkers* const kit = m_codeWorkers;
    // Every exchange, the repeat after a 401 included, goes out under the account
    // of the call: after a switch a code would be redeemed into, or a gift sent
    // from, another player's wallet. Refused, it fails as a failed exchange.
    std::string const account = signedInAccount(*identity);
    // The account was read above, on the calling thread; reading it inside the worker would pick
    // up a switch made in between. `bound` lives only until the task returns, so the task must not
    // keep a reference to it.
    if (startWithIdentity(*kit, identity, [kit, identity, account, task] {
          AccountBoundIdentity bound(*identity, account, "the request's account is not signed in");
          task(*kit, bound);
        }))
      return true;
    throw Exception("The identity is being released");
  } catch (std::exception const& e) {
    CODES_LOG("Exception in %s: %s", call, e.what());
    return false;
  }
}

int Payment::Impl::verifyCode(std::string const& code, SuccessCallback const& onSuccess,
                              ErrorCallback const& onError) {
  // An error returned from here means that neither callback will be called; 0 means that a worker
  // has started and the outcome comes through one of them. The order of the tests decides which
  // error wins: uninitialized and outside cloud mode gives ERROR_NOT_READY.
  if (!m_provider || !m_initialized) return ERROR_NOT_READY;
  if (!inCloudMode()) return ERROR_NOT_AVAILABLE;
  if (!onSuccess || !onError) return ERROR_EMPTY_CALLBACK;
  bool const started = startCodeWorker("verifyCode", [code, onSuccess, onError](ServiceWorkers& kit, IdentityBase& identity) {
    verifyRewardCode(kit, identity, code, onSuccess, onError);
  });
  return started ? 0 : ERROR_REWARD_FAILED;
}

int Payment::Impl::redeemCode(std::string const& code, RedeemCallback const& onSuccess,
                              ErrorCallback const& onError) {
  // Cloud mode is tested before readiness, so a state that fails both gives ERROR_NOT_AVAILABLE
  // here, not ERROR_NOT_READY as in verifyCode. Redeeming depends on m_wallet, not on m_provider.
  if (!inCloudMode()) return ERROR_NOT_AVAILABLE;
  if (!m_wallet || !m_initialized) return ERROR_NOT_READY;
  if (!onSuccess || !onError) return ERROR_EMPTY_CALLBACK;
  bool const started = startCodeWorker("redeemCode", [code, onSuccess, onError](ServiceWorkers& kit, IdentityBase& identity) {
    redeem(kit, identity, code, onSuccess, onError);
  });
  return started ? 0 : ERROR_REWARD_FAILED;
}

int Payment::Impl::sendGift(std::string const& giftId, std::string const& targetAccountId,
                            SuccessCallback const& onSuccess, ErrorCallback const& onError) {
  if (!inCloudMode()) return ERROR_NOT_AVAILABLE;
  if (!m_provider || !m_initialized) return ERROR_NOT_READY;
  // Empty callbacks are accepted for a gift: the worker tests each one before posting, so an empty
  // one just drops its reply.
  bool const started = startCodeWorker(
      "sendGift", [giftId, targetAccountId, onSuccess, onError](ServiceWorkers& kit, IdentityBase& identity) {
        sendToAnotherAccount(kit, identity, giftId, targetAccountId, onSuccess, onError);
      });
  return started ? 0 : ERROR_GIFT_FAILED;
}

int Payment::Impl::verifyReward(std::string const& rewardId, RewardCallback const& onSuccess,
                                ErrorCallback const& onError) {
  if (!m_provider || !m_initialized) return ERROR_NOT_READY;
  if (!inCloudMode()) return ERROR_NOT_AVAILABLE;
  if (!onSuccess || !onError) return ERROR_EMPTY_CALLBACK;
  bool const started = startCodeWorker(
      "verifyReward", [rewardId, onSuccess, onError](ServiceWorkers& kit, IdentityBase& identity) {
        verifyRewardRule(kit, identity, rewardId, onSuccess, onError);
      });
  return started ? 0 : ERROR_REWARD_FAILED;
}

std::vector<Catalog::Product> Payment::Impl::getRewards() const {
  // Without a catalog the list is empty, which the caller cannot tell from a catalog with no
  // products. This call starts no worker.
  return m_rewardCatalog ? m_rewardCatalog->getProducts() : std::vector<Catalog::Product>();
}

// ---- the public calls

// A code never reaches the log: its record shows the mask in its place.
int Payment::verifyCode(std::string const& code, SuccessCallback const& onSuccess, ErrorCallback const& onError) {
  // Logged before the checks in the implementation, so a refused call leaves a record too.
  CODES_LOG("%s : (%s)", "verifyCode", trace::kTraceMask);
  return m_impl->verifyCode(code, onSuccess, onError);
}

int Payment::redeemCode(std::string const& code, RedeemCallback const& onSuccess, ErrorCallback const& onError) {
  CODES_LOG("%s : (%s)", "redeemCode", trace::kTraceMask);
  return m_impl->redeemCode(code, onSuccess, onError);
}

int Payment::sendGift(std::string const& giftId, std::string const& targetAccountId, SuccessCallback const& onSuccess,
                      ErrorCallback const& onError) {
  CODES_LOG("%s : (%s)", "sendGift", giftId.c_str());
  return m_impl->sendGift(giftId, targetAccountId, onSuccess, onError);
}

int Payment::verifyReward(std::string const& rewardId, RewardCallback const& onSuccess, ErrorCallback const& onError) {
  CODES_LOG("%s : (%s)", "verifyReward", rewardId.c_str());
  return m_impl->verifyReward(rewardId, onSuccess, onError);
}

std::vector<Catalog::Product> Payment::getRewards() { return m_impl->getRewards(); }

}  // namespace vnt
