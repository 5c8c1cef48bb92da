/*
 * Gives games typed analytics events whose setters turn values into text parameters, and hands
 * finished events to the implementation for sending. The parameters are not kept in the event
 * object but in a static map keyed by the event's address and guarded by one mutex. An event is
 * therefore filled through its setters, passed to send, which consumes the parameters, and cleaned
 * out of the map by its destructor. The setters return the event itself so that calls can be
 * chained.
 */
#include "vnt/Analytics.h"

#include <cstdio>

#include "analytics/AnalyticsImpl.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"

namespace vnt {

namespace {

// The first parameter creates the event's entry in the map; setting the same name again replaces
// the value. An event that never came through here has no entry, and send refuses it.
void store(Analytics::BaseEvent const* event, std::string const& name, std::string const& value) {
  std::lock_guard<std::recursive_mutex> lock(Analytics::Impl::s_mutex);
  Analytics::Impl::s_eventsData[event][name] = value;
}

}  // namespace

Analytics::Analytics(Identity* identity) : m_impl(nullptr) {
  // The check has to precede the call through the pointer. The throw leaves nothing to free, as
  // the implementation is not allocated yet.
  if (identity == nullptr) throw Exception("Analytics::Analytics: Invalid 'identity' argument.");
  m_impl = new Impl(identity->getIdentityBase());
}

Analytics::~Analytics() { delete m_impl; }

void Analytics::send(BaseEvent const& event) { m_impl->send(event); }

Analytics::BaseEvent::~BaseEvent() {
  // A later event at the same address must not inherit these parameters.
  std::lock_guard<std::recursive_mutex> lock(Impl::s_mutex);
  Impl::s_eventsData.erase(this);
}

void Analytics::BaseEvent::setParameter(std::string const& name, std::string const& value) { store(this, name, value); }

// Without this overload a string literal would choose the bool one, since pointer to bool is a
// standard conversion and beats the conversion to std::string, and "abc" would be stored as "1". A
// null pointer is stored as an empty value.
void Analytics::BaseEvent::setParameter(std::string const& name, char const* value) {
  store(this, name, value ? value : "");
}

void Analytics::BaseEvent::setParameter(std::string const& name, int value) {
  store(this, name, lang::string::to_string(value));
}

void Analytics::BaseEvent::setParameter(std::string const& name, long value) {
  store(this, name, lang::string::to_string(value));
}

void Analytics::BaseEvent::setParameter(std::string const& name, float value) {
  store(this, name, lang::string::to_string(value));
}

void Analytics::BaseEvent::setParameter(std::string const& name, double value) {
  store(this, name, lang::string::to_string(value));
}

// Flags travel as "1" and "0", not as words.
void Analytics::BaseEvent::setParameter(std::string const& name, bool value) { store(this, name, value ? "1" : "0"); }

// The key starts with the name of the concrete event, because getName is resolved at run time: a
// stage event stores "stage_progress_completion_rate", a tutorial event
// "tutorial_progress_completion_rate". Renaming an event thus renames the keys of the setters in
// this base class too.
Analytics::ProgressEvent& Analytics::ProgressEvent::setCompletionRate(float rate) {
  setParameter(getName() + "_completion_rate", rate);
  return *this;
}

Analytics::ProgressEvent& Analytics::ProgressEvent::setStageId(int id) {
  setParameter(getName() + "_stage_id", id);
  return *this;
}

Analytics::ProgressEvent& Analytics::ProgressEvent::setStageName(std::string const& name) {
  setParameter(getName() + "_stage_name", name);
  return *this;
}

std::string Analytics::PlayerLevelProgressEvent::getName() const { return "player_progress_event"; }

// The enumerator is sent as its number, so reordering the enum would change the meaning of the
// values sent.
Analytics::PlayerLevelProgressEvent& Analytics::PlayerLevelProgressEvent::setProgressType(ProgressType type) {
  setParameter("progress_type", static_cast<int>(type));
  return *this;
}

Analytics::PlayerLevelProgressEvent& Analytics::PlayerLevelProgressEvent::setPlayerLevel(int level) {
  setParameter("player_level", level);
  return *this;
}

Analytics::PlayerLevelProgressEvent& Analytics::PlayerLevelProgressEvent::setAchievementId(int id) {
  setParameter("achievement_id", id);
  return *this;
}

// Repeats the base setter only to return the derived type. With the base version a chain could not
// go on to setPlayerLevel or another setter of this class.
Analytics::PlayerLevelProgressEvent& Analytics::PlayerLevelProgressEvent::setCompletionRate(float rate) {
  ProgressEvent::setCompletionRate(rate);
  return *this;
}

std::string Analytics::StageProgressEvent::getName() const { return "stage_progress"; }

// Unlike the setters inherited from ProgressEvent, this one uses a fixed key without the event
// name in front.
Analytics::StageProgressEvent& Analytics::StageProgressEvent::setStageGroupId(int id) {
  setParameter("stage_group_id", id);
  return *this;
}

Analytics::StageProgressEvent& Analytics::StageProgressEvent::setStageGroupName(std::string const& name) {
  setParameter("stage_group_name", name);
  return *this;
}

// Goes through the base class, so the key is "stage_progress_stage_id", while the group setters
// above write unprefixed keys.
Analytics::StageProgressEvent& Analytics::StageProgressEvent::setStageId(int id) {
  ProgressEvent::setStageId(id);
  return *this;
}

Analytics::StageProgressEvent& Analytics::StageProgressEvent::setStageName(std::string const& name) {
  ProgressEvent::setStageName(name);
  return *this;
}

Analytics::StageProgressEvent& Analytics::StageProgressEvent::setScore(long score) {
  setParameter("score", score);
  return *this;
}

Analytics::StageProgressEvent& Analytics::StageProgressEvent::setGrade(int grade) {
  setParameter("grade", grade);
  return *this;
}

// The key is "type" here and in the tutorial event, but "progress_type" in the player level event.
Analytics::StageProgressEvent& Analytics::StageProgressEvent::setProgressType(ProgressType type) {
  setParameter("type", static_cast<int>(type));
  return *this;
}

Analytics::StageProgressEvent& Analytics::StageProgressEvent::setCompletionRate(float rate) {
  ProgressEvent::setCompletionRate(rate);
  return *this;
}

std::string Analytics::TutorialProgressEvent::getName() const { return "tutorial_progress"; }

Analytics::TutorialProgressEvent& Analytics::TutorialProgressEvent::setProgressType(ProgressType type) {
  setParameter("type", static_cast<int>(type));
  return *this;
}

Analytics::TutorialProgressEvent& Analytics::TutorialProgressEvent::setTutorialId(int id) {
  setParameter("tutorial_id", id);
  return *this;
}

Analytics::TutorialProgressEvent& Analytics::TutorialProgressEvent::setTutorialName(std::string const& name) {
  setParameter("tutorial_name", name);
  return *this;
}

// The prefix keeps this apart from the stage event's key: here it is "tutorial_progress_stage_id".
Analytics::TutorialProgressEvent& Analytics::TutorialProgressEvent::setStageId(int id) {
  ProgressEvent::setStageId(id);
  return *this;
}

Analytics::TutorialProgressEvent& Analytics::TutorialProgressEvent::setStageName(std::string const& name) {
  ProgressEvent::setStageName(name);
  return *this;
}

Analytics::TutorialProgressEvent& Analytics::TutorialProgressEvent::setCompletionRate(float rate) {
  ProgressEvent::setCompletionRate(rate);
  return *this;
}

std::string Analytics::SpendEvent::getName() const { return "spend"; }

Analytics::SpendEvent& Analytics::SpendEvent::setItemId(int id) {
  setParameter("item_id", id);
  return *this;
}

Analytics::SpendEvent& Analytics::SpendEvent::setItemName(std::string const& name) {
  setParameter("item_name", name);
  return *this;
}

Analytics::SpendEvent& Analytics::SpendEvent::setSalesId(std::string const& id) {
  setParameter("sales_id", id);
  return *this;
}

Analytics::SpendEvent& Analytics::SpendEvent::setSalesName(std::string const& name) {
  setParameter("salesName", name);
  return *this;
}

// The dates are taken by value because mktime normalises its argument: 30 February 2015 becomes 2
// March 2015, and that date is sent while the caller's copy stays as it was. If either date cannot
// be converted, neither is stored.
Analytics::SpendEvent& Analytics::SpendEvent::setSalesStartAndEndDate(std::tm start, std::tm end) {
  bool const valid = std::mktime(&start) != -1 && std::mktime(&end) != -1;
  if (!valid) {
    LANG_LOG("", lang::log::PRIORITY_WARNING,
             "SpendEvent::setSalesStartAndEndDate failed to set start and/or end dates are invalid");
    return *this;
  }
  char text[80];
  // strftime returns the number of characters written, 10 for a date such as 2015-06-01, and that
  // count gives the string its length.
  setParameter("start_date", std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &start)));
  setParameter("end_date", std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &end)));
  return *this;
}

}  // namespace vnt
