#pragma once

// SDK-internal: games do not include this header.

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <string>

namespace io {
class AppDataInputStream;
}

namespace vnt {
namespace analytics {

// A whole file of the application data folder, read into memory at
// construction, as a protobuf copying input stream.
class StringInputStream : public google::protobuf::io::CopyingInputStream {
 public:
  explicit StringInputStream(io::AppDataInputStream& input);

  int Read(void* buffer, int size) override;
  int Skip(int count) override;

 private:
  std::string m_bytes;
  std::size_t m_position;
};

}  // namespace analytics
}  // namespace vnt
