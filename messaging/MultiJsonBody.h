#pragma once

// SDK-internal: games do not include this header.

#include <set>
#include <string>

#include "vnt/Body.h"

namespace vnt {

// The body of a tell or ask of several messages: their contents (JSON objects)
// joined with nothing between them, "Content-type: application/json". The
// whole is not one JSON document.
class MultiJsonBody : public Body {
 public:
  explicit MultiJsonBody(std::string const& text) : m_text(text) {}
  ~MultiJsonBody() override = default;
  std::set<std::string> getHeaders() const override { return {"Content-type: application/json"}; }
  std::string getBody() const override { return m_text; }

 private:
  std::string m_text;
};

}  // namespace vnt
