// The reward service: "/reward/1.0/deliverGift" and "verify".

#include "support/cloud/RewardService.h"

#include <exception>

#include "support/cloud/TestCloud.h"
#include "support/cloud/WalletService.h"
#include "util/JSON.h"

namespace testcloud {

// Answers gift deliveries and rule checks from the outcomes a test stored in RewardState. Both
// handlers copy the stored entry out under the state's mutex and build the reply after releasing
// it. A delivered gift also goes through the wallet service, which receives the voucher for the
// target account.
RewardState& rewardService(TestCloud& cloud) { return cloud.extension<RewardState>(); }

namespace {

Reply deliverGift(TestCloud& cloud, Request const& request) {
  RewardState& state = rewardService(cloud);
  std::string giftId;
  std::string target;
  try {
    util::JSON body;
    body.parse(request.body);
    giftId = body.getString("id");
    target = body.getString("targetAccountId");
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  // Stays in place when the id is not in gifts, so an unknown gift gets a normal 200 reply with
  // this result.
  RewardState::Gift gift{std::string(), "RULE_NOT_FOUND"};
  std::string voucherId;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto const it = state.gifts.find(giftId);
    if (it != state.gifts.end()) gift = it->second;
    // Only an "OK" gift uses up a number, the first being "gift-voucher-1". For other results
    // voucherId stays empty, which skips the wallet step below.
    if (gift.result == "OK") voucherId = "gift-voucher-" + std::to_string(++state.issued);
  }
  util::JSON reply;
  reply["result"] = gift.result;
  if (!voucherId.empty()) {
    util::JSON voucher;
    voucher["id"] = voucherId;
    voucher["productId"] = gift.productId;
    voucher["consumable"] = true;
    voucher["sourceType"] = "gift";
    walletService(cloud).addVoucher(target, voucher.toString(false));
    reply["voucher"]["id"] = voucherId;
  }
  return jsonReply(200, reply.toString(false));
}

Reply verify(TestCloud& cloud, Request const& request) {
  RewardState& state = rewardService(cloud);
  std::string const id = decodeForm(request.query)["id"];
  RewardState::Rule rule{"RULE_NOT_FOUND", false, 0};
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto const it = state.rules.find(id);
    if (it != state.rules.end()) rule = it->second;
  }
  util::JSON reply;
  reply["result"] = rule.result;
  reply["id"] = id;
  // The flag decides, not the number, so a nextAvailable of 0 is still sent.
  if (rule.hasNextAvailable) reply["nextAvailable"] = rule.nextAvailable;
  return jsonReply(200, reply.toString(false));
}

}  // namespace

void installRewardService(TestCloud& cloud) {
  // Wraps a handler in the account token check, so neither handler checks it itself. The inner
  // lambda copies the handler pointer but refers to cloud, which must outlive the routes.
  auto const guarded = [&cloud](Reply (*handler)(TestCloud&, Request const&)) {
    return [&cloud, handler](Request const& request) {
      if (cloud.identity().authorize(request.header("X-Access-Token")).kind != Principal::ACCOUNT)
        return errorReply(401, "Account access token required");
      return handler(cloud, request);
    };
  };
  cloud.route("POST", "/reward/1.0/deliverGift", guarded(&deliverGift));
  cloud.route("GET", "/reward/1.0/verify", guarded(&verify));
}

}  // namespace testcloud
