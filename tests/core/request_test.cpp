/*
 * Checks how a request is put together from the parts streamed into it: query pairs, header lines
 * and body bytes, then form data and the signing wrapper around a body. The tests feed parts in,
 * read the result back through getters and compare exact text. Header lines are compared as a
 * sorted set, so their insertion order plays no part, while query pairs, form fields and body
 * bytes keep theirs. Two helpers ahead of the signing test take a value out of such a set and
 * check the shape of an id.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "util/JSON.h"
#include "util/SHA1.h"
#include "vnt/BuildSettings.h"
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
  // Both pairs named "a" survive, since pairs form a list and not a map. The space turns into %20
  // and the "&" inside the value into %26, so it cannot split the pair.
  EXPECT_EQ("https://h/p?a=1&a%20b=x%26y&a=2", request.getUrl());
  request.setUrl("https://other/q?x=1");  // not inspected: a second "?" follows
  EXPECT_EQ("https://other/q?x=1?a=1&a%20b=x%26y&a=2", request.getUrl());
  EXPECT_EQ("u", vnt::urlFormatter("u", {}));
}

TEST(Request, HeaderLinesAreASortedSetOfWholeLines) {
  vnt::Request request("u");
  request << std::string("X-B: 1") << std::string("X-A: 2") << std::string("X-B: 1") << std::string("x-b: 1");
  // Four lines go in and three come out: the exact repeat of "X-B: 1" collapses, while "x-b: 1"
  // differs in case and stays as its own line.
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

  // The length is given because the fourth byte is NUL; built from the literal alone, the string
  // would end after three bytes.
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
  // Self-assignment must leave the content alone: the query pair and both header lines checked
  // below came over from b just before.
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
  // Both "a" fields change where they stand, so the order around "b" is kept; a name not yet
  // present is appended at the end.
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
  // JSON members are keyed by name, so the later "3" replaces "1", whereas the URL-encoded form
  // would carry both.
  EXPECT_EQ("{\"a\":\"3\",\"b\":\"2\"}", json.toString(false));
}

// The value of the header line named `name`, "" when absent.
std::string headerValue(Lines const& lines, std::string const& name) {
  // Matching includes the ": " after the name, so a longer name with the same beginning is not
  // taken for it.
  for (std::string const& line : lines)
    if (line.compare(0, name.size() + 2, name + ": ") == 0) return line.substr(name.size() + 2);
  return "";
}

// Accepts 36 characters grouped 8-4-4-4-12 with dashes between; hex letters must be upper case.
bool isUuidText(std::string const& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool const dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !(std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] >= 'A' && text[i] <= 'F')))
      return false;
  }
  return true;
}

TEST(SecureBody, SignsWithAFreshIdTimeAndTheSharedSecret) {
  std::string const text = "payload";
  vnt::PlainBody inner(text);
  vnt::SecureBody body(inner);
  EXPECT_EQ(text, body.getBody());

  // The clock is read on both sides of the call, so a second that turns over during signing still
  // falls inside the range.
  long long const before = static_cast<long long>(std::time(nullptr));
  Lines const lines = body.getHeaders();
  long long const after = static_cast<long long>(std::time(nullptr));
  // One line from the inner body plus id, timestamp and hash.
  EXPECT_EQ(4u, lines.size());
  EXPECT_EQ(1u, lines.count("Content-type: text/plain"));
  std::string const id = headerValue(lines, "X-Request-Id");
  std::string const timestamp = headerValue(lines, "X-Request-Timestamp");
  EXPECT_TRUE(isUuidText(id)) << id;
  long long const seconds = std::atoll(timestamp.c_str());
  // Converting back to text shows the value is a plain decimal number; atoll alone would accept
  // trailing characters.
  EXPECT_EQ(std::to_string(seconds), timestamp);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  // What the server recomputes with its own copy of the secret.
  EXPECT_EQ(util::SHA1::hash(id + "&" + timestamp + "&" + VNT_REQUEST_SIGNING_SECRET),
            headerValue(lines, "X-Request-Hash"));
  EXPECT_EQ(26u, std::string(VNT_REQUEST_SIGNING_SECRET).size());

  EXPECT_NE(id, headerValue(body.getHeaders(), "X-Request-Id"));  // every call signs anew
}

}  // namespace
