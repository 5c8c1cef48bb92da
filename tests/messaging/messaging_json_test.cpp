// The readers and writers of the messaging service's JSON documents, and the
// message and actor values they fill.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "messaging/MessagingJsonParser.h"
#include "messaging/MultiJsonBody.h"
#include "vnt/Exception.h"
#include "vnt/Messaging.h"

namespace {

using vnt::Message;
using vnt::Messaging;
using vnt::MessagingJsonParser;

// "type|id|cursor|creator|sender|content|timestamp|k=v,k=v"
std::string describe(Message const& m) {
  // The separator is chosen while custom holds just the earlier entries, so the first entry gets
  // no comma: score 5 and tag x become "score=5,tag=x".
  std::string custom;
  for (auto const& entry : m.getCustom()) custom += (custom.empty() ? "" : ",") + entry.first + "=" + entry.second;
  // Creator comes before sender, and the JSON names do not match the getters: "sender" fills
  // getCreatorId() and "from" fills getSenderId(). Hence from "a" and sender "b" read as
  // "...|b|a|...".
  return m.getMessageType() + "|" + m.getId() + "|" + m.getCursor() + "|" + m.getCreatorId() + "|" +
         m.getSenderId() + "|" + m.getContent() + "|" + std::to_string(m.getTimestamp()) + "|" + custom;
}

// The reader's result, or "fail <status>: <message>".
std::string outcome(std::function<std::string()> const& read) {
  // Other exception types are not caught here, so a JSON library error that a reader let through
  // unconverted would fail the test instead of matching a "fail" row.
  try {
    return read();
  } catch (vnt::Exception const& e) {
    return "fail " + std::to_string(e.getStatus()) + ": " + e.what();
  }
}

// Compared in full by expectTable, unlike other failure texts. Rows use it where the reader itself
// rejects a value, as opposed to the JSON library.
std::string const MALFORMED = "fail -2: MessagingJsonParser: Malformed JSON response.";

struct Case {
  char const* input;
  std::string expected;  // a prefix for failures carrying the JSON library's message
};

// Runs each input through the reader and compares the flattened text. Success and failure share
// one column, so a row states its whole expectation as a single string.
void expectTable(std::vector<Case> const& cases, std::function<std::string(std::string const&)> const& reader) {
  for (Case const& c : cases) {
    std::string const got = outcome([&] { return reader(c.input); });
    // An expected "fail -2" is matched as a prefix, so "fail -2: some library text" passes
    // whatever the wording. rfind with position 0 can match just at the start, which makes 0 mean
    // "begins with".
    if (c.expected.compare(0, 5, "fail ") == 0 && c.expected != MALFORMED)
      EXPECT_EQ(0u, got.rfind(c.expected, 0)) << c.input << " gave " << got;
    else
      EXPECT_EQ(c.expected, got) << c.input;
  }
}

// class, id, from and cursor are required, and class must not be empty. sender and content are
// optional: a wrong type there is ignored and does not land among the custom values either.
// Members the reader does not know become custom entries, with an object kept as its JSON text.
TEST(MessagingJsonTest, MessageElements) {
  // Timestamps are divided by 1000 and cut towards zero: 1999 gives 1, 999 gives 0 and -1999 gives
  // -1. A missing one reads as 0, but one of the wrong type fails the message.
  expectTable(
      {
          {R"({"cursor":"c1","message":{"class":"t","id":"m1","from":"a","sender":"b","content":"hi","timestamp":1999}})",
           "t|m1|c1|b|a|hi|1|"},
          {R"({"cursor":"c","message":{"class":"t","id":"m","from":"a","timestamp":999}})", "t|m|c||a||0|"},
          {R"({"cursor":"c","message":{"class":"t","id":"m","from":"a"}})", "t|m|c||a||0|"},
          {R"({"cursor":"c","message":{"class":"t","id":"m","from":"a","timestamp":-1999}})", "t|m|c||a||-1|"},
          {R"({"cursor":"c","message":{"class":"t","id":"m","from":"a","score":5,"tag":"x","o":{"k":[1]}}})",
           "t|m|c||a||0|o={\"k\":[1]},score=5,tag=x"},
          {R"({"cursor":"c","message":{"class":"t","id":"m","from":"a","sender":7,"content":false}})",
           "t|m|c||a||0|"},
          {R"({"cursor":"c","message":{"class":5,"id":"m","from":"a"}})", "fail -2"},
          {R"({"cursor":"c","message":{"class":"","id":"m","from":"a"}})", MALFORMED},
          {R"({"cursor":"c","message":{"class":"t","from":"a"}})", MALFORMED},
          {R"({"cursor":"c","message":{"class":"t","id":"m","from":"a","timestamp":"1"}})", "fail -2"},
          {R"({"message":{"class":"t","id":"m","from":"a"}})", "fail -2"},
          {R"({"cursor":"c","message":[1]})", "fail -2"},
          {"", "fail -2"},
          {"{", "fail -2"},
      },
      [](std::string const& text) { return describe(MessagingJsonParser::jsonToMessage(text)); });
}

TEST(MessagingJsonTest, MessageListsAndAskReplies) {
  // A semicolon closes every message, so an empty list gives "" and stays distinct from a list
  // holding one blank message.
  auto const list = [](std::string const& text) {
    std::string out;
    for (Message const& m : MessagingJsonParser::toMessages(text)) out += describe(m) + ";";
    return out;
  };
  // The "messages" member must be there even when nothing was found: an empty array is a good
  // reply, while an object without it is a failure.
  expectTable(
      {
          {R"({"messages":[]})", ""},
          {R"({"messages":[{"cursor":"1","message":{"class":"t","id":"a","from":"x"}},)"
           R"({"cursor":"2","message":{"class":"t","id":"b","from":"y"}}]})",
           "t|a|1||x||0|;t|b|2||y||0|;"},
          // One bad element rejects the whole list.
          {R"({"messages":[{"cursor":"1","message":{"class":"t","id":"a","from":"x"}},{"cursor":"2"}]})", "fail -2"},
          {R"({"other":[]})", "fail -2"},
          {"", "fail -2"},
      },
      list);
  // An ask reply has its message under "response" and carries no cursor, so that field stays
  // empty. "request" is recognised and dropped, while the unknown "x" is kept as a custom value.
  expectTable(
      {
          {R"({"id":"m1","response":{"class":"echo","id":"r1","from":"u-1","content":"hi","request":"m1","x":1}})",
           "echo|r1|||u-1|hi|0|x=1"},
          {R"({"id":"m1"})", "fail -2"},
      },
      [](std::string const& text) { return describe(MessagingJsonParser::toMessage(text)); });
}

// Several ids arrive as JSON objects written one after another, not as an array, so the reader has
// to find where each object ends before it can parse it.
TEST(MessagingJsonTest, IdRepliesAndIdStreams) {
  auto const ids = [](std::string const& text) {
    std::string out;
    for (std::string const& id : MessagingJsonParser::messageIds(text)) out += id + ";";
    return out;
  };
  // Blanks and line breaks between objects are accepted, and so is text after the last complete
  // object, even a cut-off object. Other text between two objects is malformed. No object at all
  // yields an empty list and no failure, so callers must compare the number of ids with what they
  // sent.
  expectTable(
      {
          {"{\"id\":\"a\"}\n{\"id\":\"b\"}", "a;b;"},
          {"{\"id\":\"a\"}{\"id\":\"b\"} \r\n", "a;b;"},
          {"{\"id\":\"a\"} trailing text", "a;"},
          {"{\"id\":\"a\"}{\"id\":\"b\"", "a;"},
          // Blanks and braces inside strings are data.
          {"{\"id\":\"a b}\"} {\"id\":\"{c\"}", "a b};{c;"},
          {"{\"id\":\"a\",\"n\":{\"x\":1}}{\"id\":\"b\"}", "a;b;"},
          {"no object", ""},
          {"", ""},
          {"{\"id\":\"a\"},{\"id\":\"b\"}", MALFORMED},
          {"{\"id\":1}", "fail -2"},
      },
      ids);
  // A single id is read strictly: it must be a string inside an object, so the number 42 is
  // refused and not converted.
  expectTable({{R"({"id":"42"})", "42"}, {R"({"id":42})", "fail -2"}, {"", "fail -2"}, {"[]", "fail -2"}},
              [](std::string const& text) { return MessagingJsonParser::actorId(text); });
}

TEST(MessagingJsonTest, ActorDescriptions) {
  // Flattens the description into owner|metadata|count|relations|properties|permissions, so that
  // one string shows every field, including those left at their defaults.
  auto const info = [](std::string const& text) {
    Messaging::ActorInfo const i = MessagingJsonParser::toActorInfo(text);
    // The message count is filled from the JSON member "entitySize".
    std::string out = i.getOwnerAccountId() + "|" + i.getMetadata() + "|" + std::to_string(i.getMessageCount()) + "|";
    for (auto const& r : i.getRelations()) out += r.first + ">" + r.second + ",";
    out += "|";
    for (auto const& p : i.getProperties()) out += p.first + "=" + p.second + ",";
    out += "|";
    for (auto const& p : i.getPermissions().getPermissions()) out += p.first + ":" + std::to_string(p.second) + ",";
    return out;
  };
  // The first entry wins for duplicates: relation f stays with a, and x stays at level 1 although
  // "rw" follows. The unrecognised attribute "q" gives level 0. A null metadata reads as empty,
  // but a null owner is refused. 4294967296 is 2^32, one more than 32 unsigned bits hold, and is
  // rejected instead of wrapping to 0.
  expectTable(
      {
          {R"({"ownerAccountId":"o","metadata":"m","entitySize":3,"relations":[{"name":"f","owner":"a"},)"
           R"({"name":"f","owner":"b"}],"properties":{"k":"v"},"permissions":[{"attributes":"r","accountId":"x"},)"
           R"({"attributes":"rw","accountId":"x"},{"attributes":"w","accountId":"y"},{"attributes":"q","accountId":"z"}],)"
           R"("other":[1]})",
           "o|m|3|f>a,|k=v,|x:1,y:2,z:0,"},
          {R"({"ownerAccountId":"o","metadata":null})", "o||0|||"},
          {R"({"ownerAccountId":null})", MALFORMED},
          {R"({"metadata":"m"})", MALFORMED},
          {R"({"ownerAccountId":"o","entitySize":-1})", MALFORMED},
          {R"({"ownerAccountId":"o","entitySize":4294967296})", MALFORMED},
          {R"({"ownerAccountId":"o","properties":{"k":1}})", "fail -2"},
          {R"({"ownerAccountId":"o","relations":[{"name":"f"}]})", "fail -2"},
          // An entry without an account is a malformed reply.
          {R"({"ownerAccountId":"o","permissions":[{"attributes":"r","accountId":""}]})", MALFORMED},
          {"[]", "fail -2"},
      },
      info);
}

TEST(MessagingJsonTest, BatchReplies) {
  // Shows type/id:message count:error for each response, which makes the splitting of the reply's
  // keys visible.
  auto const batch = [](std::string const& text) {
    std::string out;
    for (Messaging::FetchResponse const& r : MessagingJsonParser::fetchManyResponseFromJson(text)) {
      out += r.getActorHandle().getActorType() + "/" + r.getActorHandle().getId() + ":" +
             std::to_string(r.getMessages().size()) + ":" + r.getErrorMessage() + ";";
    }
    return out;
  };
  // A key is split at its first dash: "a-b-c" is type a with id b-c, "u" has an empty id, and "-5"
  // has no type and fails the batch. With an errorCode the messages are not read, so the
  // incomplete one under user-5 does no harm, while the same element under u-1 rejects everything.
  expectTable(
      {
          {R"({"batch":{"u-2":{"messages":[]},"u-1":{"messages":[{"cursor":"1","message":{"class":"t","id":"a","from":"x"}}]}}})",
           "u/1:1:;u/2:0:;"},
          {R"({"batch":{"user-5":{"errorCode":"NotFound","messages":[{"cursor":"1"}]},"u":{},"a-b-c":{"x":1}}})",
           "a/b-c:0:;u/:0:;user/5:0:NotFound;"},
          {R"({"batch":{"-5":{}}})", "fail -2: Invalid actor ID"},
          {R"({"batch":{"u-1":{"errorCode":3}}})", "fail -2"},
          {R"({"batch":{"u-1":{"messages":[{"cursor":"1"}]}}})", "fail -2"},
          {R"({"other":{}})", "fail -2"},
      },
      batch);
}

TEST(MessagingJsonTest, RequestBodies) {
  // Set out of order on purpose: the entries are written sorted by account, and z at level 0 is
  // left out of the body altogether.
  Messaging::ActorPermissions permissions;
  permissions.setPermission("b", 2);
  permissions.setPermission("a", 1);
  permissions.setPermission("c", 3);
  permissions.setPermission("z", 0);  // no access recognised: granted nothing
  std::string const entries =
      R"([{"accountId":"a","attributes":"r"},{"accountId":"b","attributes":"w"},{"accountId":"c","attributes":"rw"}])";

  Messaging::ActorPermissions const none;
  // Empty metadata and a ttl or timeToWrite of zero or less are omitted, while the permissions
  // array is written even when empty.
  EXPECT_EQ(R"({"permissions":[]})", MessagingJsonParser::toCreateActorJson(none, "", 0, 0).toString(false));
  EXPECT_EQ(R"({"metadata":"m","permissions":)" + entries + R"(,"ttl":3600})",
            MessagingJsonParser::toCreateActorJson(permissions, "m", 3600, 0).toString(false));
  EXPECT_EQ(R"({"permissions":[],"timeToWrite":5})",
            MessagingJsonParser::toCreateActorJson(none, "", -1, 5).toString(false));
  // An empty cursor is sent as "0"; the member is not left out as it is in a fetch request.
  EXPECT_EQ(R"({"cursor":"0","permissions":)" + entries + "}",
            MessagingJsonParser::toModifyActorJson(permissions, "").toString(false));
  EXPECT_EQ(R"({"cursor":"c9","permissions":[]})", MessagingJsonParser::toModifyActorJson(none, "c9").toString(false));

  // The rows cover an empty id, which gives "u" without a dash, a direction that is neither
  // constant, which counts as forward, and an amount above 2147483647, which must not turn
  // negative.
  std::vector<Messaging::FetchRequest> const requests = {
      Messaging::FetchRequest(Messaging::ActorHandle("u", ""), "", Messaging::FORWARD, 0),
      Messaging::FetchRequest(Messaging::ActorHandle("u", "42"), "c1", Messaging::BACKWARD, 20),
      Messaging::FetchRequest(Messaging::ActorHandle("u", "7"), "", static_cast<Messaging::FetchDirection>(2), 4000000000u),
  };
  EXPECT_EQ(R"({"requests":[{"actor":"u","backwards":false},{"actor":"u-42","amount":20,"backwards":true,"cursor":"c1"},)"
            R"({"actor":"u-7","amount":4000000000,"backwards":false}]})",
            MessagingJsonParser::RequestsToJson(requests).toString(false));

  // Two objects in a row are not one JSON document, so this body carries the text as given and
  // still declares it as JSON.
  vnt::MultiJsonBody const body("{\"x\":1}{\"y\":2}");
  EXPECT_EQ("{\"x\":1}{\"y\":2}", body.getBody());
  EXPECT_EQ(std::set<std::string>{"Content-type: application/json"}, body.getHeaders());
}

TEST(MessagingValuesTest, PermissionsAndCopies) {
  Messaging::ActorPermissions permissions;
  // The accepted levels are 0 to 3; these are the nearest values outside. Had either been stored
  // before the throw, the first-level rule would make the check for level 1 below fail.
  for (int level : {-1, 4}) {
    try {
      permissions.setPermission("a", level);
      ADD_FAILURE() << level;
    } catch (vnt::Exception const& e) {
      EXPECT_STREQ("ActorPermission::setPermission: Invalid 'permissions' parameter.", e.what());
      EXPECT_EQ(-1, e.getStatus());
    }
  }
  EXPECT_THROW(permissions.setPermission("", 1), vnt::Exception);
  EXPECT_THROW(permissions.removePermission(""), vnt::Exception);
  permissions.setPermission("a", 1);
  permissions.setPermission("a", 3);  // kept at its first level
  EXPECT_EQ(1, permissions.getPermissions().at("a"));
  // Removing the account is what allows a new level, since a second setPermission does not replace
  // the first. Removing an absent account is no error.
  permissions.removePermission("a");
  permissions.removePermission("absent");
  permissions.setPermission("a", 3);
  EXPECT_EQ(3, permissions.getPermissions().at("a"));

  Messaging::ActorHandle const original("u", "1");
  Messaging::ActorHandle copy(original);
  copy.setId("2");
  EXPECT_EQ("1", original.getId());

  Message const sent("hello");
  Message reply(sent);
  reply.setId("m1");
  EXPECT_EQ("", sent.getId());
  EXPECT_EQ("", reply.getCustom("absent"));
  // Looking up an absent name must not add it, as operator[] on a map would.
  EXPECT_TRUE(reply.getCustom().empty());
  try {
    // The braces matter: with parentheses this line would declare a function and construct
    // nothing.
    Message empty{std::string()};
    ADD_FAILURE();
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Message::Message: Invalid 'content' argument.", e.what());
  }
  // The full constructor accepts empty content, which the one-argument form refuses. The readers
  // need such values, because a received message may have no content.
  Message const blank("", "", "", "", "", "", 0, {});
  EXPECT_EQ("", blank.getContent());
}

}  // namespace
