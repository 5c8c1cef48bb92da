#pragma once

#include <string>
#include <vector>

#include "lang/PropertyObject.h"

namespace periphery_test {

// A container with three class-declared properties.
class Settings : public lang::PropertyObject {
 public:
  Settings() : volume(0.5), title("untitled"), level(1) {
    m_records["volume"] = recordOf(volume);
    m_records["title"] = recordOf(title);
    m_records["level"] = recordOf(level);
  }
  RecordMap const& getPropertyRecords() const override { return m_records; }

  lang::Property<double> volume;
  lang::Property<std::string> title;
  lang::Property<int> level;

 private:
  RecordMap m_records;
};

// Wraps a call expected to throw and returns its what() text.
template <class Exception, class F>
std::string messageOf(F&& call) {
  try {
    call();
  } catch (Exception const& e) {
    return e.what();
  }
  return "<no exception>";
}

}  // namespace periphery_test
