#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jsonfuzz {

// Parses `data` as JSON text. Malformed text must fail with a ParseError and
// nothing else, and parse must end exactly as converting the tokenizer's node
// tree does: the same value, or the same error and what was converted before
// it. A parsed document must write as text that parses back to the same
// document, up to what the text form cannot carry (numbers keep 16 digits, NaN
// and infinities become null, strings travel as escaped UTF-16 units, so invalid
// UTF-8 is dropped and a surrogate pair comes back as one 4-byte sequence).
// (An empty text gives Null, whose text "null" is no document, so it stops there.)
// From the second generation on, writing and parsing must be a fixed point.
// Returns an empty text when all holds, else what broke.
std::string checkJsonText(uint8_t const* data, size_t size);

}  // namespace jsonfuzz
