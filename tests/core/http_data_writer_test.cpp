/*
 * Feeds chunks straight to the HTTP body writer, with no transfer running. A stream with a byte
 * limit stands behind the writer and a log listener gathers error records, so the test can compare
 * the bytes kept, the size reported and the error logged once a chunk no longer fits.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/IOException.h"
#include "io/OutputStream.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "vnt/HttpDataWriter.h"

namespace {

// Collects what is written; throws once `failAfter` bytes arrived.
class Sink : public io::OutputStream {
 public:
  explicit Sink(size_t failAfter = static_cast<size_t>(-1)) : m_failAfter(failAfter) {}
  void write(void const* data, int size) override {
    // The check comes before the append, so a refused chunk leaves nothing behind: with a limit of
    // 6 and 5 bytes held, "fgh" would make 8, and m_text stays "abcde".
    if (m_text.size() + static_cast<size_t>(size) > m_failAfter) throw io::IOException(lang::Format("disk full"));
    m_text.append(static_cast<char const*>(data), static_cast<size_t>(size));
  }
  std::string m_text;
  size_t m_failAfter;
};

class ErrorRecords : public lang::log::Listener {
 public:
  ErrorRecords() { lang::log::addListener(this); }
  ~ErrorRecords() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override {
    if (e.priority == lang::log::PRIORITY_ERROR) m_text += e.tag + ": " + e.message + "\n";
  }
  std::string m_text;
};

TEST(HttpDataWriter, CountsWhatItWritesAndStopsTheTransferOnAFailedWrite) {
  lang::Ptr<Sink> sink(new Sink(6));
  ErrorRecords errors;
  {
    vnt::HttpDataWriter writer(sink);
    EXPECT_EQ(3u, writer.writeFunc("abc", 3));
    EXPECT_EQ(2u, writer.writeFunc("de", 2));
    EXPECT_EQ(5u, writer.getDataSize());
    EXPECT_EQ(0u, writer.writeFunc("fgh", 3));  // 0 makes the transfer stop
    EXPECT_EQ(5u, writer.getDataSize());
  }
  EXPECT_EQ("abcde", sink->m_text);
  EXPECT_EQ("HttpDataWriter: Write failed: disk full\n", errors.m_text);
}

}  // namespace
