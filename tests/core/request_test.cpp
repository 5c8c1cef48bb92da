#include <gtest/gtest.h>

#include <set>
#include <string>

#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/FormData.h"
#include "vnt/Request.h"

namespace {

using Lines = std::set<std::string>;

TEST(Request, UrlCarriesQueryPairsInInsertionOrder) {
  vnt::Request request("https://h/p");
  EXPECT_EQ("https://h/p", request.getUrl());
  request << std::make_pair(std::string("a"), std::string("1")) << std::make_pair(std::string("a b"), std::string("x&y"))
          << std::make_pair(std::string("a"), std::string("2"));
  EXPECT_EQ("https://h/p?a=1&a%20b=x%26y&a=2", request.getUrl());
  request.setUrl("https://other/q?x=1");  // not inspected: a second "?" follows
  EXPECT_EQ("https://other/q?x=1?a=1&a%20b=x%26y&a=2", request.getUrl());
  EXPECT_EQ("u", vnt::urlFormatter("u", {}));
}

TEST(Request, HeaderLinesAreASortedSetOfWholeLines) {
  vnt::Request request("u");
  request << std::string("X-B: 1") << std::string("X-A: 2") << std::string("X-B: 1") << std::string("x-b: 1");
  EXPECT_EQ((Lines{"X-A: 2", "X-B: 1", "x-b: 1"}), request.getHeaders());
}

TEST(Request, BodiesAddTheirLinesAndConcatenateTheirBytes) {
  util::JSON value;
  value["k"] = std::string("v");
  std::string const text = "plain";
  vnt::Request request("u");
  request << vnt::JsonBody(value) << vnt::PlainBody(text);
  EXPECT_EQ((Lines{"Content-type: application/json", "Content-type: text/plain"}), request.getHeaders());
  EXPECT_EQ("{\"k\":\"v\"}plain", request.getBody());
}

TEST(Request, EachBodyKindHasItsHeaderAndBytes) {
  vnt::FormData form;
  form.append("user name", "a&b");
  vnt::FormDataBody formBody(form);
  EXPECT_EQ((Lines{"Content-type: application/x-www-form-urlencoded"}), formBody.getHeaders());
  EXPECT_EQ("user%20name=a%26b", formBody.getBody());

  std::string const bytes("\x08\x96\x01\x00z", 5);
  vnt::ProtoBufBody proto(bytes);
  vnt::CompressGzip gzip(proto);
  EXPECT_EQ((Lines{"Content-Encoding: gzip", "Content-Type: application/protobuf"}), gzip.getHeaders());
  EXPECT_EQ(bytes, gzip.getBody());

  vnt::Request request("u");
  request << gzip;
  EXPECT_EQ(bytes, request.getBody());
}

TEST(Request, CopiesAreDeepAndTimeoutIsStoredAsGiven) {
  vnt::Request a("u");
  a << std::string("H: 1") << std::make_pair(std::string("q"), std::string("1"));
  a.setConnectionTimeout(-5);
  vnt::Request b(a);
  b << std::string("H: 2");
  b.setConnectionTimeout(0);
  EXPECT_EQ(1u, a.getHeaders().size());
  EXPECT_EQ(-5, a.getConnectionTimeout());
  EXPECT_EQ(0, b.getConnectionTimeout());
  vnt::Request c("v");
  c = b;
  c = c;
  EXPECT_EQ("u?q=1", c.getUrl());
  EXPECT_EQ(2u, c.getHeaders().size());
  EXPECT_EQ(0, vnt::Request("x").getConnectionTimeout());
}

TEST(FormData, UpdateChangesEveryFieldOfTheNameOrAppends) {
  vnt::FormData form;
  EXPECT_TRUE(form.empty());
  EXPECT_EQ("", form.to_url_encoded_string());
  form.append("a", "1");
  form.append("b", "2");
  form.append("a", "3");
  form.update("a", "x");
  EXPECT_EQ("a=x&b=2&a=x", form.to_url_encoded_string());
  form.update("c", "new");
  EXPECT_EQ("a=x&b=2&a=x&c=new", form.to_url_encoded_string());
  EXPECT_FALSE(form.empty());
}

TEST(FormData, ToJsonKeepsTheLastValueAndEmptyGivesNull) {
  EXPECT_TRUE(vnt::FormData().toJSON().isNull());
  vnt::FormData form;
  form.append("a", "1");
  form.append("b", "2");
  form.append("a", "3");
  util::JSON json = form.toJSON();
  EXPECT_EQ("{\"a\":\"3\",\"b\":\"2\"}", json.toString(false));
}

}  // namespace
