/*
 * Checks net::toString for status codes, first against a table of sample codes, including
 * out-of-range ones that must give the fallback text, then by scanning 0 to 999 for texts that
 * disagree with their code.
 */
#include <gtest/gtest.h>

#include "net/HttpStatusCode.h"

namespace {

TEST(HttpStatusCode, TextsOfKnownAndUnknownCodes) {
  struct Case {
    int code;
    char const* text;
  } cases[] = {
      {100, "100 Continue"},
      {101, "101 Switching Protocols"},
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {206, "206 Partial Content"},
      {302, "302 Found"},
      {305, "305 Use Proxy"},
      {307, "307 Temporary Redirect"},
      {404, "404 Not Found"},
      {407, "407 Proxy Authentication Required"},
      {414, "414 Request-URI Too Long"},
      {416, "416 Requested Range Not Satisfiable"},
      {417, "417 Expectation Failed"},
      {500, "500 Internal Server Error"},
      {505, "505 HTTP Version Not Supported"},
      {306, "Unidentified HttpStatusCode"},
      {0, "Unidentified HttpStatusCode"},
      {-1, "Unidentified HttpStatusCode"},
      {418, "Unidentified HttpStatusCode"},
      {999, "Unidentified HttpStatusCode"},
  };
  for (auto const& c : cases) {
    EXPECT_STREQ(c.text, net::toString(static_cast<net::HttpStatusCode>(c.code))) << c.code;
  }
}

TEST(HttpStatusCode, EveryTextStartsWithItsOwnCode) {
  int known = 0;
  for (int code = 0; code < 1000; ++code) {
    std::string text = net::toString(static_cast<net::HttpStatusCode>(code));
    if (text == "Unidentified HttpStatusCode") continue;
    ++known;
    // Four characters are the three digits and a space, as in "404 ". A copied text under the
    // wrong code fails here.
    EXPECT_EQ(std::to_string(code) + " ", text.substr(0, 4));
  }
  // Pins the number of known codes, so adding or losing one requires a change here.
  EXPECT_EQ(40, known);
}

}  // namespace
