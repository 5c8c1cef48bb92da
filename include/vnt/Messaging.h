#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vnt/Message.h"

namespace vnt {

class Identity;

// The client of one named actor-messaging service of the cloud. Actors are named
// mailboxes (an actor type and an id); messages are told to them, asked of them
// (the actor answers), fetched from a cursor and deleted; actors are created,
// queried, shared and deleted.
//
// Every operation returns at once and never throws: arguments are checked on the
// caller's thread, the network work runs on one serial worker per object, and
// every outcome (a refused argument too) reaches a callback on the host's thread
// inside vnt::Application::update, in the order posted. Any callback may be
// empty. Requests follow the service's node routing: a 410 naming the node that
// holds an actor is recorded per account in a local file, and the request is
// repeated there (at most 11 attempts, 1 s apart after the second). Each
// operation goes out under the account signed in when it was called: once
// another account is signed in, it fails with ERROR_NETWORK before sending.
//
// Workers: the kit's RELEASED policy. The destructor never waits: it drops every
// result not yet delivered and the operations whose only outcome is their result
// (fetch, fetchMany, queryActor, createActor), aborting one in flight. Writes
// already handed over (tell, ask, deleteMessage, deleteActor,
// modifyActorPermissions) still go out on the released worker, each exchange
// bounded by the request timeout, and nobody hears of them. The identity must
// outlive the object; the worker holds it while it runs.
class Messaging {
 public:
  // Fixed underlying types: any int is a value of these enums.
  enum ErrorCode : int {
    ERROR_RESET_CONTENT = 0,    // 205 where data was expected
    ERROR_INVALID_REQUEST = 1,  // 400, or an argument refused before sending
    ERROR_FORBIDDEN = 2,        // 403
    ERROR_OTHER = 3,            // any other status, a malformed reply, every attempt redirected
    ERROR_NETWORK = 4           // no reply
  };

  enum FetchDirection : int { FORWARD = 0, BACKWARD = 1 };

  class ActorHandle;
  class ActorPermissions;
  class ActorInfo;
  class FetchRequest;
  class FetchResponse;

  typedef std::function<void(ErrorCode)> ErrorCallback;

  // Throws vnt::Exception "Messaging::Messaging: Invalid 'identity' argument." or
  // "... Invalid 'serviceName' argument.".
  Messaging(Identity* identity, std::string const& serviceName);
  ~Messaging();
  Messaging(Messaging const&) = delete;
  Messaging& operator=(Messaging const&) = delete;

  std::string getServiceName() const;

  // tell and ask send copies of the messages; the ids the server gives are
  // written into the caller's messages on the host's thread just before the sent
  // callback, so the message or vector must live until a callback of the
  // operation ran (or the object is destroyed).
  void tell(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
            ErrorCallback const& onError);
  void tell(ActorHandle const& actor, std::vector<Message>* messages,
            std::function<void(std::vector<Message>&)> const& onSent, ErrorCallback const& onError);
  // The sent callback runs before the reply callback.
  void ask(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
           std::function<void(Message const&)> const& onReply, ErrorCallback const& onError);
  void ask(ActorHandle const& actor, std::vector<Message>* messages,
           std::function<void(std::vector<Message>&)> const& onSent,
           std::function<void(std::vector<Message> const&)> const& onReplies, ErrorCallback const& onError);
  // An empty cursor starts at the beginning; amount 0 lets the server choose.
  void fetch(ActorHandle const& actor, std::string const& cursor, FetchDirection direction, uint32_t amount,
             std::function<void(std::vector<Message> const&)> const& onSuccess, ErrorCallback const& onError);
  // One request for several actors, without node routing; a per-actor failure is
  // the response's error message.
  void fetchMany(std::vector<FetchRequest> const& requests,
                 std::function<void(std::vector<FetchResponse> const&)> const& onSuccess,
                 ErrorCallback const& onError);
  void deleteMessage(ActorHandle const& actor, std::string const& messageId, std::function<void()> const& onSuccess,
                     ErrorCallback const& onError);

  // ttl and timeToWrite are passed through when above 0.
  void createActor(std::string const& actorType, ActorPermissions const& permissions, std::string const& metadata,
                   long ttl, long timeToWrite, std::function<void(ActorHandle const&)> const& onSuccess,
                   ErrorCallback const& onError);
  void createActor(std::string const& actorType, ActorPermissions const& permissions, std::string const& metadata,
                   std::function<void(ActorHandle const&)> const& onSuccess, ErrorCallback const& onError);
  void deleteActor(ActorHandle const& actor, std::function<void(ActorHandle const&)> const& onSuccess,
                   ErrorCallback const& onError);
  void queryActor(ActorHandle const& actor, std::function<void(ActorInfo const&)> const& onSuccess,
                  ErrorCallback const& onError);
  // An empty cursor is sent as "0".
  void modifyActorPermissions(ActorHandle const& actor, ActorPermissions const& permissions,
                              std::string const& cursor, std::function<void()> const& onSuccess,
                              ErrorCallback const& onError);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt

#include "vnt/MessagingValues.h"
