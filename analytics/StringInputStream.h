#pragma once

// SDK-internal: games do not include this header.

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <string>

namespace io {
class AppDataInputStream;
}

namespace vnt {
namespace analytics {

// A file of the application data folder, read into memory at construction up
// to `limit` bytes, as a protobuf copying input stream.
class StringInputStream : public google::protobuf::io::CopyingInputStream {
 public:
  StringInputStream(io::AppDataInputStream& input, std::size_t limit);

  // Whether the file went on past the limit (its rest was not read).
  bool cut() const { return m_cut; }

  int Read(void* buffer, int size) override;
  int Skip(int count) override;

 private:
  std::string m_bytes;
  std::size_t m_position;
  bool m_cut;
};

}  // namespace analytics
}  // namespace vnt
