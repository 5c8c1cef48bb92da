// The codes service: "/codes/1.0/verify" and "redeem".

#include "support/cloud/CodesService.h"

#include "support/cloud/TestCloud.h"
#include "support/cloud/WalletService.h"
#include "util/JSON.h"

namespace testcloud {

CodesState& codesService(TestCloud& cloud) { return cloud.extension<CodesState>(); }

namespace {

// The code's entry; false (and "CODE_NOT_FOUND") for a code nobody set.
bool lookUp(CodesState& state, std::string const& code, CodesState::Code& found) {
  std::lock_guard<std::mutex> lock(state.mutex);
  auto const it = state.codes.find(code);
  if (it == state.codes.end()) {
    // The entry is filled in for an unknown code too, so both callers can ignore the return value
    // and send its result with status 200.
    found = CodesState::Code{std::string(), "CODE_NOT_FOUND"};
    return false;
  }
  found = it->second;
  return true;
}

Reply verify(TestCloud& cloud, Request const& request) {
  CodesState& state = codesService(cloud);
  CodesState::Code code;
  // A missing parameter is looked up as the empty code, whereas redeem() refuses it with 400.
  lookUp(state, decodeForm(request.query)["code"], code);
  util::JSON reply;
  reply["result"] = code.result;
  if (!code.productId.empty()) reply["productId"] = code.productId;
  return jsonReply(200, reply.toString(false));
}

Reply redeem(TestCloud& cloud, Request const& request, std::string const& account) {
  CodesState& state = codesService(cloud);
  std::string const text = decodeForm(request.body)["code"];
  if (text.empty()) return errorReply(400, "Missing code");
  CodesState::Code code;
  lookUp(state, text, code);
  util::JSON reply;
  reply["result"] = code.result;
  // Any other result is reported without a voucher and leaves the redeemed list alone.
  if (code.result == "OK") {
    std::string id;
    {
      // The number and the list entry are taken under one lock, so concurrent redemptions get
      // different ids in the order of the list. The lock ends before the wallet is called.
      std::lock_guard<std::mutex> lock(state.mutex);
      // The first id is "code-voucher-1". The code's entry is not used up, so redeeming it again
      // issues another voucher with the next number.
      id = "code-voucher-" + std::to_string(++state.issued);
      state.redeemed.push_back(text);
    }
    util::JSON voucher;
    voucher["id"] = id;
    voucher["productId"] = code.productId;
    voucher["consumable"] = true;
    voucher["sourceType"] = "code";
    walletService(cloud).addVoucher(account, voucher.toString(false));
    reply["voucher"]["id"] = id;
  }
  return jsonReply(200, reply.toString(false));
}

}  // namespace

void installCodesService(TestCloud& cloud) {
  // Takes a plain function pointer, so handlers cannot capture anything and receive the cloud, the
  // request and the account id as arguments. The handler runs only once the token has proved to be
  // an account's.
  auto const guarded = [&cloud](Reply (*handler)(TestCloud&, Request const&, std::string const&)) {
    return [&cloud, handler](Request const& request) {
      Principal const principal = cloud.identity().authorize(request.header("X-Access-Token"));
      if (principal.kind != Principal::ACCOUNT) return errorReply(401, "Account access token required");
      return handler(cloud, request, principal.id);
    };
  };
  cloud.route("GET", "/codes/1.0/verify",
              guarded([](TestCloud& c, Request const& r, std::string const&) { return verify(c, r); }));
  cloud.route("POST", "/codes/1.0/redeem", guarded(&redeem));
}

}  // namespace testcloud
