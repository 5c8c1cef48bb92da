#pragma once

// SDK-internal: games do not include this header.

#include <google/protobuf/io/zero_copy_stream.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace vnt {
namespace analytics {

// Zero-copy deflate writer over another zero-copy stream (the lite protobuf
// runtime has no gzip streams). Close() finishes the stream; until then the
// output is incomplete. A failed write makes Next() and Close() return false.
class GzipOutputStream : public google::protobuf::io::ZeroCopyOutputStream {
 public:
  enum Format { GZIP, ZLIB };

  GzipOutputStream(google::protobuf::io::ZeroCopyOutputStream* sub, Format format, int level);
  // Closes the stream when Close() was not called.
  ~GzipOutputStream() override;
  GzipOutputStream(GzipOutputStream const&) = delete;
  GzipOutputStream& operator=(GzipOutputStream const&) = delete;

  bool Close();

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override { return m_byteCount; }

 private:
  bool compress(int flush);

  google::protobuf::io::ZeroCopyOutputStream* const m_sub;
  z_stream m_zs;
  bool m_ok;
  bool m_closed;
  std::vector<unsigned char> m_input;
  int m_pending;  // bytes of m_input handed out and not backed up
  unsigned char* m_out;
  int m_outSize;
  int64_t m_byteCount;
};

// Zero-copy inflate reader over another zero-copy stream; takes gzip or zlib
// framing. Truncated or damaged input ends the stream early (Next() returns
// false); error() tells it from a clean end.
class GzipInputStream : public google::protobuf::io::ZeroCopyInputStream {
 public:
  explicit GzipInputStream(google::protobuf::io::ZeroCopyInputStream* sub);
  ~GzipInputStream() override;
  GzipInputStream(GzipInputStream const&) = delete;
  GzipInputStream& operator=(GzipInputStream const&) = delete;

  bool error() const { return m_error; }

  bool Next(void const** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return m_byteCount; }

 private:
  bool inflateMore();

  google::protobuf::io::ZeroCopyInputStream* const m_sub;
  z_stream m_zs;
  bool m_started;
  bool m_ended;
  bool m_error;
  std::vector<unsigned char> m_output;
  int m_lastStart;  // the block handed out by the last Next()
  int m_lastSize;
  int m_backedUp;   // its tail given back by BackUp()
  int64_t m_byteCount;
};

}  // namespace analytics
}  // namespace vnt
