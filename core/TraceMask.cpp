#include "core/TraceMask.h"

#include <cctype>

namespace vnt {
namespace trace {

char const* const kTraceMask = "***";

namespace {

std::string lower(std::string const& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form and query names as the server reads them.
std::string formDecode(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// name=value pairs joined with '&', credential values masked.
std::string maskPairs(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string const pair = text.substr(start, end - start);
    size_t eq = pair.find('=');
    if (eq != std::string::npos && isCredentialName(formDecode(pair.substr(0, eq))))
      out.append(pair, 0, eq + 1).append(kTraceMask);
    else
      out.append(pair);
    if (end == text.size()) break;
    out.push_back('&');
    start = end + 1;
  }
  return out;
}

// End (one past the closing quote) of the JSON string that starts at `i`.
size_t skipString(std::string const& text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
}

// End of the JSON value that starts at `i`: a string, a bracketed value or a bare
// word (number, true, false, null).
size_t skipValue(std::string const& text, size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return skipString(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        i = skipString(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
         !std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  return i;
}

size_t skipBlanks(std::string const& text, size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// Copies the JSON text, replacing the whole value of every credential member (a
// string, number, object or array; null stays) by the quoted mask. Malformed text
// is copied as far as it goes, with the same rule.
std::string maskJson(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out.push_back(text[i++]);
      continue;
    }
    size_t const end = skipString(text, i);
    out.append(text, i, end - i);
    size_t colon = skipBlanks(text, end);
    bool const isKey = colon < text.size() && text[colon] == ':';
    if (isKey && end - i >= 2 && isCredentialName(text.substr(i + 1, end - i - 2))) {
      size_t const valueStart = skipBlanks(text, colon + 1);
      size_t const valueEnd = skipValue(text, valueStart);
      out.append(text, end, valueStart - end);
      if (text.compare(valueStart, valueEnd - valueStart, "null") == 0)
        out.append("null");
      else
        out.append("\"").append(kTraceMask).append("\"");
      i = valueEnd;
    } else {
      i = end;
    }
  }
  return out;
}

}  // namespace

bool isCredentialName(std::string const& name) {
  // Credentials, then the player's personal data.
  static char const* const words[] = {"token", "password", "secret", "signature", "salt",
                                      "email", "phone", "birth", "firstname", "lastname"};
  std::string const l = lower(name);
  // A promotion code, a bearer secret until redeemed; only the exact name, so
  // that names such as "errorCode" stay readable.
  if (l == "code") return true;
  for (char const* word : words)
    if (l.find(word) != std::string::npos) return true;
  return false;
}

std::string maskHeaderLine(std::string const& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  std::string name = line.substr(0, colon);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
  std::string const lowered = lower(name);
  if (!isCredentialName(name) && lowered != "authorization" && lowered != "proxy-authorization") return line;
  return line.substr(0, colon + 1) + " " + kTraceMask;
}

std::string maskUrl(std::string const& url) {
  size_t question = url.find('?');
  if (question == std::string::npos) return url;
  size_t hash = url.find('#', question);
  std::string const query = url.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
  std::string out = url.substr(0, question + 1) + maskPairs(query);
  if (hash != std::string::npos) out += url.substr(hash);
  return out;
}

std::string maskBody(std::string const& body) {
  // Binary bodies (compressed or protobuf) may hold credentials that no text
  // rule finds: only their size is shown.
  for (char ch : body) {
    unsigned char const byte = static_cast<unsigned char>(ch);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f)
      return "[" + std::to_string(body.size()) + " bytes of binary data]";
  }
  size_t first = skipBlanks(body, 0);
  if (first < body.size() && (body[first] == '{' || body[first] == '[')) return maskJson(body);
  if (body.find('=') != std::string::npos) return maskPairs(body);
  return body;
}

std::string personal(std::string const& body) {
  return "[" + std::to_string(body.size()) + " bytes of personal content]";
}

size_t const kShownBodyBytes = 4096;

std::string cut(std::string const& text, size_t limit) {
  if (text.size() <= limit) return text;
  return text.substr(0, limit) + "... [cut: " + std::to_string(text.size()) + " bytes in all]";
}

}  // namespace trace
}  // namespace vnt
