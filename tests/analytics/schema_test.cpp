// The event messages on the wire, and the log file's compressed form.

#include <gtest/gtest.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>

#include "analytics/LogFileFormat.h"
#include "analytics/analyticsevents.pb.h"
#include "vnt/BuildSettings.h"

namespace {

using google::protobuf::MessageLite;
using vnt::analytics::Event;
using vnt::analytics::EventLog;
using vnt::analytics::Parameter;
using vnt::analytics::StoredLogs;

// Pins the byte layout of the event messages, then the compressed log file built from them,
// including files that are damaged or inflate too far. bytes() spells out wire data from numbers,
// so zero bytes are kept where a C string would end. sampleLogs() supplies predictable content and
// decompress() reads it back in small pieces. A damaged read still fills the message, possibly
// with entries that lack required fields, so dropIncompleteEntries() has to run before the result
// is compressed again.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(AnalyticsSchema, GoldenBytes) {
  struct Row {
    char const* name;
    // A factory returning the common base lets rows for different message types share one table
    // and one loop.
    std::function<std::unique_ptr<MessageLite>()> make;
    std::string input;
    bool initialized;    // what a whole parse reports
    std::string output;  // the parsed message written again
  };
  auto event = [] { return std::unique_ptr<MessageLite>(new Event); };
  auto parameter = [] { return std::unique_ptr<MessageLite>(new Parameter); };
  // A key byte is the field number times 8 plus the wire type, where 2 means length-delimited. So
  // 0x0A is field 1, 0x12 is field 2 and 0x4A is field 9; the next byte is the length. 0x08 is
  // field 1 as a varint, a type the parameter does not expect there, so it is kept as unknown.
  Row const rows[] = {
      {"event without parameters", event, bytes({0x0A, 1, 'a', 0x12, 1, 't'}), true,
       bytes({0x0A, 1, 'a', 0x12, 1, 't'})},
      {"no stored logs", [] { return std::unique_ptr<MessageLite>(new StoredLogs); }, "", true, ""},
      {"parameter with an empty value", parameter, bytes({0x0A, 1, 'k', 0x12, 0}), true,
       bytes({0x0A, 1, 'k', 0x12, 0})},
      {"field 9 kept and written after the known fields", event,
       bytes({0x4A, 1, 'x', 0x0A, 1, 'a', 0x12, 1, 't'}), true, bytes({0x0A, 1, 'a', 0x12, 1, 't', 0x4A, 1, 'x'})},
      {"event log without its token", [] { return std::unique_ptr<MessageLite>(new EventLog); },
       bytes({0x12, 4, 0x0A, 0, 0x12, 0}), false, bytes({0x12, 4, 0x0A, 0, 0x12, 0})},
      {"key 0x08 of a parameter is an unknown varint", parameter,
       bytes({0x08, 5, 0x0A, 1, 'k', 0x12, 1, 'v'}), true, bytes({0x0A, 1, 'k', 0x12, 1, 'v', 0x08, 5})},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<MessageLite> message = row.make();
    // The partial calls accept a message without its required fields, which the event log row
    // needs. Whether anything is missing is checked separately through IsInitialized().
    EXPECT_TRUE(message->ParsePartialFromString(row.input));
    EXPECT_EQ(row.initialized, message->IsInitialized());
    EXPECT_EQ(row.output, message->SerializePartialAsString());
  }

  Event nested;
  nested.set_type("level_up");
  nested.set_timestamp("2015-06-01T14:05:09.042+0300");
  Parameter* p = nested.add_parameters();
  p->set_key("level");
  p->set_value("3");
  // The lengths follow from the content: the time stamp has 28 characters, and the parameter takes
  // 10 bytes, 2 + 5 for "level" and 2 + 1 for "3".
  std::string const expected = bytes({0x0A, 8}) + "level_up" + bytes({0x12, 28}) + "2015-06-01T14:05:09.042+0300" +
                               bytes({0x1A, 10, 0x0A, 5}) + "level" + bytes({0x12, 1}) + "3";
  EXPECT_EQ(expected, nested.SerializeAsString());
  EXPECT_EQ("vnt.analytics.Event", nested.GetTypeName());
}

StoredLogs sampleLogs(int logs, int events) {
  StoredLogs stored;
  for (int l = 0; l < logs; ++l) {
    EventLog* log = stored.add_eventlogs();
    log->set_identitytoken("token-" + std::to_string(l));
    for (int e = 0; e < events; ++e) {
      Event* event = log->add_events();
      event->set_type("event-" + std::to_string(e));
      event->set_timestamp("2015-06-01T14:05:09.042+0300");
      Parameter* parameter = event->add_parameters();
      parameter->set_key("n");
      // Numbers events across all logs, so that no two share a value: with 2000 events per log,
      // event 5 of log 1 gets 2005.
      parameter->set_value(std::to_string(l * events + e));
    }
  }
  return stored;
}

bool decompress(std::string const& compressed, StoredLogs& logs) {
  // Blocks of seven bytes split even the ten-byte gzip header, so the reader has to carry its
  // state from one block to the next.
  google::protobuf::io::ArrayInputStream input(compressed.data(), static_cast<int>(compressed.size()), 7);
  return vnt::analytics::decompressStoredLogs(&input, logs);
}

TEST(AnalyticsLogFile, GzipAtLevelNineRoundTripsAndZlibFramingIsRead) {
  StoredLogs const original = sampleLogs(3, 2000);
  std::string const compressed = vnt::analytics::compressMessage(original);
  ASSERT_GT(compressed.size(), 10u);
  // The two gzip magic bytes, then 8 for the deflate method.
  EXPECT_EQ(bytes({0x1f, 0x8b, 8}), compressed.substr(0, 3));
  EXPECT_EQ(2, compressed[8]);  // XFL: slowest, best compression
  StoredLogs read;
  EXPECT_TRUE(decompress(compressed, read));
  EXPECT_EQ(original.SerializeAsString(), read.SerializeAsString());

  std::string const plain = original.SerializeAsString();
  // compressBound() gives the worst case for the buffer. compress2() replaces size with the length
  // really written, and the string is then trimmed to it, as leftover zero bytes would follow the
  // stream.
  uLongf size = compressBound(plain.size());
  std::string zlib(size, '\0');
  ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&zlib[0]), &size,
                            reinterpret_cast<Bytef const*>(plain.data()), plain.size(), 6));
  zlib.resize(size);
  StoredLogs fromZlib;
  EXPECT_TRUE(decompress(zlib, fromZlib));
  EXPECT_EQ(plain, fromZlib.SerializeAsString());

  StoredLogs empty;
  // Empty input counts as a whole file holding no logs, not as damage.
  EXPECT_TRUE(decompress("", empty));
  EXPECT_EQ(0, empty.eventlogs_size());
}

TEST(AnalyticsLogFile, DamagedInputKeepsWhatDecodedAndIncompleteEntriesGo) {
  // The three logs are almost equal in size, so the middle falls in the second and the first stays
  // complete.
  std::string const whole = sampleLogs(3, 2000).SerializeAsString();
  // Cut inside the second log: its last event (or parameter) lacks a field.
  std::string const cut = whole.substr(0, whole.size() / 2);
  std::string const compressed = vnt::analytics::compressMessage(sampleLogs(3, 2000));
  struct Row {
    char const* name;
    std::string file;
    bool whole;
    int minimumLogs;
  };
  // Compresses raw bytes, because compressMessage() takes a message and so cannot produce one that
  // is cut short. Adding 16 to the window bits asks zlib for a gzip wrapper.
  auto gzipOf = [](std::string const& plain) {
    std::string out;
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case so that a single deflate() with Z_FINISH can complete the stream.
    out.resize(deflateBound(&zs, plain.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
  };
  Row const rows[] = {
      {"compressed stream cut short", compressed.substr(0, compressed.size() / 2), false, 1},
      {"message cut inside an event", gzipOf(cut), false, 1},
      {"not gzip at all", "this is no log file", false, 0},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    StoredLogs logs;
    // A false result does not mean an empty one: what was decoded before the damage is still in
    // logs.
    EXPECT_EQ(row.whole, decompress(row.file, logs));
    EXPECT_GE(logs.eventlogs_size(), row.minimumLogs);
    vnt::analytics::dropIncompleteEntries(logs);
    ASSERT_TRUE(logs.IsInitialized());
    // Survivors are the leading logs in their old order, so the index must match the token.
    for (int i = 0; i < logs.eventlogs_size(); ++i) EXPECT_EQ("token-" + std::to_string(i), logs.eventlogs(i).identitytoken());
    StoredLogs again;
    EXPECT_TRUE(decompress(vnt::analytics::compressMessage(logs), again));
    EXPECT_EQ(logs.SerializeAsString(), again.SerializeAsString());
  }

  StoredLogs incomplete;
  incomplete.add_eventlogs();                                   // no token
  EventLog* log = incomplete.add_eventlogs();
  log->set_identitytoken("t");
  log->add_events()->set_type("no time stamp");
  Event* kept = log->add_events();
  kept->set_type("kept");
  kept->set_timestamp("ts");
  kept->add_parameters()->set_key("no value");
  // The three are the log without a token, the event without a time stamp and the parameter
  // without a value. The event "kept" stays, because losing a parameter does not make it
  // incomplete.
  EXPECT_EQ(3, vnt::analytics::dropIncompleteEntries(incomplete));
  ASSERT_EQ(1, incomplete.eventlogs_size());
  ASSERT_EQ(1, incomplete.eventlogs(0).events_size());
  EXPECT_EQ("kept", incomplete.eventlogs(0).events(0).type());
  EXPECT_EQ(0, incomplete.eventlogs(0).events(0).parameters_size());
}

// A stored log whose first entry is followed by an unknown field of `fieldBytes`
// zero bytes and then by a second entry, gzip-framed a megabyte at a time: a few
// hundred kilobytes that inflate to the size of the field.
std::string inflatingLog(size_t fieldBytes) {
  std::string const head = sampleLogs(1, 1).SerializeAsString();
  StoredLogs second = sampleLogs(2, 1);
  // Leaves the entry with "token-1", so a reader that went past the field would show a
  // recognisable second log.
  second.mutable_eventlogs()->DeleteSubrange(0, 1);
  std::string const tail = second.SerializeAsString();
  std::string field(1, '\x7a');  // field 15, length-delimited
  // Writes the length as a varint: seven bits at a time, lowest first, with the high bit set while
  // more follow. 300 becomes 0xAC 0x02.
  for (size_t n = fieldBytes; ; n >>= 7) {
    field += static_cast<char>(n < 0x80 ? n : (n & 0x7f) | 0x80);
    if (n < 0x80) break;
  }
  std::string out;
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string const zeros(1 << 20, '\0');
  auto put = [&](char const* data, size_t size, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    // A completely filled chunk may mean that deflate() has more to give, so it is called again
    // until some room is left.
    do {
      char chunk[65536];
      zs.next_out = reinterpret_cast<Bytef*>(chunk);
      zs.avail_out = sizeof chunk;
      deflate(&zs, flush);
      out.append(chunk, sizeof chunk - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  put(head.data(), head.size(), Z_NO_FLUSH);
  put(field.data(), field.size(), Z_NO_FLUSH);
  for (size_t left = fieldBytes; left > 0;) {
    size_t const n = left < zeros.size() ? left : zeros.size();
    put(zeros.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Finishing here writes the gzip trailer, so the stream itself is complete and a failed read
  // comes from the size of its content.
  put(tail.data(), tail.size(), Z_FINISH);
  deflateEnd(&zs);
  return out;
}

TEST(AnalyticsLogFile, InputInflatingPastTheBoundIsDamagedThere) {
  size_t const bound = VNT_ANALYTICS_LOG_MAX_BYTES;
  size_t const head = sampleLogs(1, 1).ByteSizeLong();
  size_t const prefix = 1 + 4;  // tag and a four-byte length for the field sizes below
  // Four varint bytes hold lengths from 2^21 to 2^28 - 1, so these limits keep the prefix right
  // for a field as large as the bound.
  ASSERT_GE(bound, size_t{1} << 21);
  ASSERT_LT(bound, size_t{1} << 28);
  struct Row {
    char const* name;
    size_t fieldBytes;
  } const rows[] = {
      {"a field across the bound", bound},
      {"an entry ending on the bound, more after it", bound - head - prefix},
  };
  // In the second row head, prefix and field add up to exactly the bound, so the limit falls
  // between two entries. That must still be reported as damage, since the second log lies beyond
  // it.
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::string const file = inflatingLog(row.fieldBytes);
    // The file is far smaller than the bound, which shows that the inflated size is what counts.
    EXPECT_LT(file.size(), bound / 64);
    StoredLogs logs;
    EXPECT_FALSE(decompress(file, logs));
    ASSERT_EQ(1, logs.eventlogs_size());
    EXPECT_EQ("token-0", logs.eventlogs(0).identitytoken());
    // The huge field must not stay in memory as unknown data, even in the row where it ends on the
    // bound.
    EXPECT_EQ(0u, logs.unknown_fields().size());
  }
}

}  // namespace
