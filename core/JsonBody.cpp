/*
 * Keeps a JSON value as a request body, and turns form pairs into a JSON object.
 */
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/FormData.h"

namespace vnt {

JsonBody::JsonBody(util::JSON const& value) : m_value(new util::JSON(value)) {}

// Copies the value, not the pointer, because each body deletes its own in the destructor.
JsonBody::JsonBody(JsonBody const& other) : Body(), m_value(new util::JSON(*other.m_value)) {}

JsonBody::~JsonBody() { delete m_value; }

std::set<std::string> JsonBody::getHeaders() const { return {"Content-type: application/json"}; }

std::string JsonBody::getBody() const { return m_value->toString(false); }

util::JSON FormData::toJSON() const {
  util::JSON result;
  for (auto const& pair : m_pairs) result[pair.first] = pair.second;
  return result;
}

}  // namespace vnt
