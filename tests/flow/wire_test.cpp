// The relay wire byte for byte: control messages and frames against the protocol's
// own examples, and the reassembly of frames from a stream cut anywhere.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flow/FlowControlMessage.pb.h"
#include "flow/FlowImpl.h"
#include "flow/Framing.h"
#include "flow/NetClient.h"
#include "WireBytes.h"

namespace {

namespace control = com::velko::qv::flowrouter::message::control;
using flowtest::bytes;
using flowtest::hex;
using vnt::Flow;

// Each row builds its bytes inside a callable, so a message lives only while its own row is
// checked. The expected text is upper-case hex with one blank between bytes and none at the end,
// exactly as hex() writes it.
struct EncodeRow {
  char const* name;
  std::function<std::string()> encode;
  char const* expected;
};

// Goes through the Impl's buildFrame with its enum, whereas frame() further down calls the
// vnt::flow function with a bare number.
std::string frameOf(Flow::Impl::FlowMessageType type, std::string const& payload) {
  return flowtest::str(Flow::Impl::buildFrame(type, flowtest::vec(payload)));
}

// The rows pin the eight-byte frame header as well as the protobuf encoding: byte 0 is the
// version, byte 1 the type, and the payload length ends the header with its most significant byte
// first. 300 is 0x012C, so that header ends in 01 2C.
TEST(RelayWire, EncodesTheProtocolExamples) {
  EncodeRow const rows[] = {
      {"ping message", [] { return control::PingRequestMessage().SerializeAsString(); }, ""},
      {"recipients 1 and 2",
       [] {
         control::SetRecipientsRequestMessage m;
         // The repeated field is written unpacked, so each value brings its own key 08 (field 1,
         // varint): two values take four bytes.
         m.add_participantid(1);
         m.add_participantid(2);
         return m.SerializeAsString();
       },
       "08 01 08 02"},
      {"recipient -1 takes ten bytes",
       [] {
         control::SetRecipientsRequestMessage m;
         // A negative number is sign-extended to 64 bits before the varint encoding. Nine groups
         // of seven bits hold 63 of them and the tenth byte holds the last one, hence nine FF and
         // a final 01.
         m.add_participantid(-1);
         return m.SerializeAsString();
       },
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"handshake with a three-byte session",
       [] {
         control::HandshakeRequestMessage m;
         // The key 0A is field 1 with a length prefix (1 << 3 | 2), followed by the length 3 and
         // the characters themselves.
         m.set_sessionid("abc");
         return m.SerializeAsString();
       },
       "0A 03 61 62 63"},
      {"response with default values present",
       [] {
         control::ResponseMessage m;
         // A field that was set is written even when its value is zero, so 08 00 must be there.
         m.set_statuscode(control::ResponseMessage::SUCCESS);
         m.set_requestmessagetype(3);
         return m.SerializeAsString();
       },
       "08 00 10 03"},
      {"data frame", [] { return frameOf(Flow::Impl::DATA, bytes("01 02 03")); }, "01 01 00 00 00 00 00 03 01 02 03"},
      {"ping frame", [] { return frameOf(Flow::Impl::PING_REQUEST, ""); }, "01 05 00 00 00 00 00 00"},
      {"300-byte payload length",
       [] { return frameOf(Flow::Impl::DATA, std::string(300, 'x')).substr(0, 8); },
       "01 01 00 00 00 00 01 2C"},
      {"switchover acknowledgement frame",
       [] {
         control::ResponseMessage m;
         m.set_statuscode(control::ResponseMessage::SUCCESS);
         // The acknowledgement names the request it answers by that request's frame type, here 3,
         // in the last payload byte.
         m.set_requestmessagetype(Flow::Impl::SWITCHOVER_REQUEST);
         return frameOf(Flow::Impl::RESPONSE, m.SerializeAsString());
       },
       "01 04 00 00 00 00 00 04 08 00 10 03"},
  };
  for (EncodeRow const& row : rows) EXPECT_EQ(row.expected, hex(row.encode())) << row.name;
}

// ParseFromString, without the runtime's stderr line for a missing required field.
template <class M>
bool decode(std::string const& input, M& message) {
  // The partial parse accepts an absent required field and IsInitialized then refuses it, so false
  // means either malformed bytes or an incomplete message. What was read before a refusal stays in
  // the message, and the status check below looks at it.
  return message.ParsePartialFromString(input) && message.IsInitialized();
}

TEST(RelayWire, DecodesTheProtocolExamples) {
  control::PingRequestMessage ping;
  EXPECT_TRUE(decode(bytes(""), ping));
  EXPECT_FALSE(decode(bytes("00"), ping)) << "a zero key ends the decode early";

  // The same two values arrive unpacked, packed into one length-prefixed run, and as a mix of
  // both. A parser must take all three, keep the order, and write the unpacked form again.
  for (char const* input : {"08 01 08 02", "0A 02 01 02", "08 01 0A 01 02"}) {
    control::SetRecipientsRequestMessage recipients;
    ASSERT_TRUE(decode(bytes(input), recipients)) << input;
    ASSERT_EQ(2, recipients.participantid_size()) << input;
    EXPECT_EQ(1, recipients.participantid(0)) << input;
    EXPECT_EQ(2, recipients.participantid(1)) << input;
    EXPECT_EQ("08 01 08 02", hex(recipients.SerializeAsString())) << "re-encoded unpacked: " << input;
  }

  control::HandshakeRequestMessage handshake;
  EXPECT_FALSE(decode(bytes(""), handshake)) << "sessionId is required";
  // A field of length zero counts as present, unlike an absent one, so the required check passes
  // with an empty session.
  ASSERT_TRUE(decode(bytes("0A 00"), handshake));
  EXPECT_TRUE(handshake.has_sessionid());
  EXPECT_EQ("", handshake.sessionid());
  // 48 is the key of field 9 as a varint (9 << 3). Parsing clears the message first, so nothing of
  // the empty session above remains.
  ASSERT_TRUE(decode(bytes("0A 01 78 48 01"), handshake));
  EXPECT_EQ("x", handshake.sessionid());
  EXPECT_EQ("0A 01 78 48 01", hex(handshake.SerializeAsString())) << "the unknown field 9 travels on";

  control::ResponseMessage response;
  EXPECT_FALSE(decode(bytes("08 07 10 00"), response)) << "status 7 is no status: the required field is missing";
  EXPECT_FALSE(response.has_statuscode());
  // The unrecognised enum value is kept with its key among the unknown fields rather than stored
  // as a status. The valid 10 00 behind it is not part of them.
  EXPECT_EQ("08 07", hex(response.unknown_fields()));
  EXPECT_FALSE(control::ResponseMessage_StatusCode_IsValid(-1));
  EXPECT_TRUE(control::ResponseMessage_StatusCode_IsValid(5));

  control::JoinFlowNotificationMessage join;
  // The participant is field 1 and the list is field 2, given once per entry. In this example the
  // joining participant 5 is also in the list.
  ASSERT_TRUE(decode(bytes("08 05 10 01 10 05"), join));
  EXPECT_EQ(5, join.participantid());
  ASSERT_EQ(2, join.currentparticipantsids_size());
  EXPECT_EQ(1, join.currentparticipantsids(0));
  EXPECT_EQ(5, join.currentparticipantsids(1));
  control::JoinFlowNotificationMessage withoutParticipant;
  EXPECT_FALSE(decode(bytes("10 01 10 05"), withoutParticipant));

  EXPECT_EQ("com.velko.qv.flowrouter.message.control.SetRecipientsRequestMessage",
            control::SetRecipientsRequestMessage().GetTypeName());
}

TEST(RelayWire, ByteToStringWritesTwoDigitsAndABlankPerByte) {
  unsigned char const two[] = {0x00, 0xAB};
  // Unlike hex(), this writer leaves a blank after the last byte too.
  EXPECT_EQ("00 AB ", vnt::flow::byte_2_str(two, 2));
  EXPECT_EQ("", vnt::flow::byte_2_str(two, 0));
}

// ---- reassembly

struct Delivered {
  int type;
  std::string payload;
  // EXPECT_EQ on the two vectors needs this comparison, and the stream operator below lets a
  // mismatch print its payload as hex.
  bool operator==(Delivered const& o) const { return type == o.type && payload == o.payload; }
};

std::ostream& operator<<(std::ostream& out, Delivered const& d) { return out << d.type << ":" << hex(d.payload); }

// Takes the type as a plain number, so a row can use one without naming an enum value.
std::string frame(int type, std::string const& payload) { return flowtest::str(vnt::flow::buildFrame(
    static_cast<uint8_t>(type), reinterpret_cast<unsigned char const*>(payload.data()), payload.size())); }

struct ReassemblyRow {
  char const* name;
  std::string stream;
  std::vector<size_t> chunks;  // sizes in order; the last one repeats
  // Largest payload accepted, inclusive: with a cap of 16, 16 bytes pass and 17 fail.
  uint32_t cap;
  std::vector<Delivered> expected;
  bool failed;
  // Counts header bytes too: the cut "ccc" frame leaves 8 header and 2 payload bytes, which makes
  // 10.
  size_t leftBuffered;
};

TEST(FrameReassembler, CutsFramesOutOfAnyChunking) {
  std::string const abc = frame(1, "abc");
  // The frames take 11, 10 and 13 bytes, 34 together. In the doubled stream of 68 bytes, chunks of
  // 27 end six bytes into the third header and nine bytes into the fifth frame, leaving 14 for the
  // last feed.
  std::string const three = frame(1, "one") + frame(7, bytes("08 02")) + frame(1, "three");
  std::string versionSeven = frame(1, "v7");
  versionSeven[0] = 7;
  ReassemblyRow const rows[] = {
      {"byte by byte", abc, {1}, 1024, {{1, "abc"}}, false, 0},
      {"header as 5 then 3 bytes", abc, {5, 3, 3}, 1024, {{1, "abc"}}, false, 0},
      {"two and a half frames per chunk", three + three, {27, 27}, 1024,
       {{1, "one"}, {7, bytes("08 02")}, {1, "three"}, {1, "one"}, {7, bytes("08 02")}, {1, "three"}}, false, 0},
      {"an incomplete third frame stays buffered", frame(1, "a") + frame(1, "b") + frame(1, "ccc").substr(0, 10),
       {1000}, 1024, {{1, "a"}, {1, "b"}}, false, 10},
      {"zero length delivers at once", frame(5, "") + frame(1, "x"), {8, 1000}, 1024, {{5, ""}, {1, "x"}}, false, 0},
      {"any version byte", versionSeven, {1000}, 1024, {{1, "v7"}}, false, 0},
      {"a payload at the cap passes", frame(1, std::string(16, 'p')), {7}, 16, {{1, std::string(16, 'p')}}, false,
       0},
      {"a payload above the cap ends the stream", frame(1, "ok") + frame(1, std::string(17, 'p')) + frame(1, "no"),
       {1000}, 16, {{1, "ok"}}, true, 0},
  };
  for (ReassemblyRow const& row : rows) {
    vnt::flow::FrameReassembler reassembler(row.cap);
    std::vector<Delivered> delivered;
    // The payload is copied into the record during the call, so the check does not depend on the
    // reassembler's buffer afterwards.
    auto const onFrame = [&](vnt::flow::PayloadHeader const& header, std::vector<unsigned char>& payload) {
      delivered.push_back(Delivered{header.messageType, flowtest::str(payload)});
    };
    size_t at = 0;
    size_t chunk = 0;
    bool ok = true;
    while (at < row.stream.size()) {
      // The inner min repeats the last chunk size and the outer one trims it to what is left. The
      // chunk list must not be empty, or size() - 1 would wrap around.
      size_t const size = std::min(row.chunks[std::min(chunk++, row.chunks.size() - 1)], row.stream.size() - at);
      // feed stands before && so that it still runs after a failure. One refusal keeps ok false to
      // the end of the stream.
      ok = reassembler.feed(reinterpret_cast<unsigned char const*>(row.stream.data() + at), size, onFrame) && ok;
      at += size;
    }
    EXPECT_EQ(row.expected, delivered) << row.name;
    EXPECT_EQ(row.failed, !ok) << row.name;
    EXPECT_EQ(row.failed, reassembler.failed()) << row.name;
    EXPECT_EQ(row.leftBuffered, reassembler.buffered()) << row.name;
  }
}

TEST(FrameReassembler, OneFrameIsDeliveredOnlyAfterItsLastByte) {
  vnt::flow::FrameReassembler reassembler;
  std::string const stream = frame(1, "payload");
  int calls = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    reassembler.feed(reinterpret_cast<unsigned char const*>(&stream[i]), 1,
                     [&](vnt::flow::PayloadHeader const&, std::vector<unsigned char>&) { ++calls; });
    // The stream has 15 bytes, 8 of header and 7 of payload, so the count stays 0 up to index 13
    // and becomes 1 at index 14.
    EXPECT_EQ(i + 1 == stream.size() ? 1 : 0, calls) << "after byte " << i;
  }
}

TEST(FrameReassembler, ResetStartsANewStreamAfterAFailure) {
  vnt::flow::FrameReassembler reassembler(4);
  std::string const big = frame(1, "12345");
  auto const ignore = [](vnt::flow::PayloadHeader const&, std::vector<unsigned char>&) {};
  EXPECT_FALSE(reassembler.feed(reinterpret_cast<unsigned char const*>(big.data()), big.size(), ignore));
  // The failure is lasting: even a single byte is refused until reset, although it could not
  // exceed the cap by itself.
  EXPECT_FALSE(reassembler.feed(reinterpret_cast<unsigned char const*>(big.data()), 1, ignore)) << "stays unusable";
  reassembler.reset();
  // Four bytes sit exactly at the cap of this reassembler, one fewer than the payload it refused.
  std::string const small = frame(1, "1234");
  std::string got;
  EXPECT_TRUE(reassembler.feed(reinterpret_cast<unsigned char const*>(small.data()), small.size(),
                               [&](vnt::flow::PayloadHeader const&, std::vector<unsigned char>& p) {
                                 got = flowtest::str(p);
                               }));
  EXPECT_EQ("1234", got);
}

}  // namespace
