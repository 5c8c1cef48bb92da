#pragma once

#include <cstdint>
#include <string>

#include "io/PathName.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

namespace io {

// Finds the files that match a glob pattern ("dir/*.dat"). The matches are a
// snapshot taken at construction, in glob's sorted order; names that begin with
// '.' are not matched by '*'. A match that has vanished by the time it is reached
// is skipped. One thread at a time.
class FindFile : public lang::Object {
 public:
  class Impl;

  enum Flags { FLAG_RECURSIVE = 1 };
  enum Attributes { ATTRIBUTE_FILE = 1, ATTRIBUTE_OTHERS_WRITABLE = 4, ATTRIBUTE_DIRECTORY = 8 };

  struct Data {
    Data() : attributes(0), lastWriteTime(0), size(0) {}
    int attributes;         // bit set of Attributes
    int64_t lastWriteTime;  // seconds since 1970
    int64_t size;           // bytes
    PathName name;          // as glob gave it; folders end in '/'
  };

  // FLAG_RECURSIVE also searches every sub-folder of the pattern's folder.
  // Throws io::IOException when globbing fails.
  FindFile(std::string const& pattern, int flags);
  ~FindFile() override;

  // True while there is a current match.
  bool more() const;
  Data const& data() const;
  void next();

  static bool isFileExist(std::string const& pattern, int flags);

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace io
