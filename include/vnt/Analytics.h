#pragma once

#include <ctime>
#include <string>

namespace vnt {

class Identity;

// The analytics service: typed events sent to the collector, with the session
// they belong to. A session starts (event "session_started") at the first
// activation of the application and after 10 s or more in the background; its
// number is kept in the registry at each suspension. Events are queued only
// while the application is active: those sent before the first activation or
// while suspended are lost.
//
// send() and the event setters may be called from any thread. Workers: joined
// (the dispatcher's worker, which the destructor stops after writing the queued
// events to the log file). The identity must outlive this object.
class Analytics {
 public:
  // An event's parameters live from its first setter call until it is sent or
  // destroyed. Setting a name again replaces its value.
  class BaseEvent {
   public:
    BaseEvent() = default;
    BaseEvent(BaseEvent const&) = delete;
    BaseEvent& operator=(BaseEvent const&) = delete;
    virtual ~BaseEvent();
    virtual std::string getName() const = 0;

    void setParameter(std::string const& name, std::string const& value);
    void setParameter(std::string const& name, char const* value);
    void setParameter(std::string const& name, int value);    // "%d"
    void setParameter(std::string const& name, long value);   // "%ld"
    void setParameter(std::string const& name, float value);  // "%f"
    void setParameter(std::string const& name, double value);  // "%f"
    void setParameter(std::string const& name, bool value);   // "1" or "0"
  };

  // Parameter names start with the event's name: "<name>_completion_rate",
  // "<name>_stage_id", "<name>_stage_name".
  class ProgressEvent : public BaseEvent {
   public:
    ProgressEvent& setCompletionRate(float rate);
    ProgressEvent& setStageId(int id);
    ProgressEvent& setStageName(std::string const& name);
  };

  // "player_progress_event".
  class PlayerLevelProgressEvent : public ProgressEvent {
   public:
    enum ProgressType : int { PROGRESS_LEVEL_UP = 0, PROGRESS_LEVEL_ACHIEVEMENT_REACHED = 1 };
    std::string getName() const override;
    PlayerLevelProgressEvent& setProgressType(ProgressType type);  // "progress_type"
    PlayerLevelProgressEvent& setPlayerLevel(int level);           // "player_level"
    PlayerLevelProgressEvent& setAchievementId(int id);            // "achievement_id"
    PlayerLevelProgressEvent& setCompletionRate(float rate);
  };

  // "stage_progress".
  class StageProgressEvent : public ProgressEvent {
   public:
    enum ProgressType : int { PROGRESS_STAGE_STARTED = 0, PROGRESS_STAGE_COMPLETED = 1, PROGRESS_STAGE_ABORTED = 2 };
    std::string getName() const override;
    StageProgressEvent& setStageGroupId(int id);                     // "stage_group_id"
    StageProgressEvent& setStageGroupName(std::string const& name);  // "stage_group_name"
    StageProgressEvent& setStageId(int id);
    StageProgressEvent& setStageName(std::string const& name);
    StageProgressEvent& setScore(long score);  // "score"
    StageProgressEvent& setGrade(int grade);   // "grade"
    StageProgressEvent& setProgressType(ProgressType type);  // "type"
    StageProgressEvent& setCompletionRate(float rate);
  };

  // "tutorial_progress".
  class TutorialProgressEvent : public ProgressEvent {
   public:
    enum ProgressType : int {
      PROGRESS_TUTORIAL_START = 0,
      PROGRESS_TUTORIAL_UPDATED = 1,
      PROGRESS_TUTORIAL_COMPLETED = 2,
      PROGRESS_TUTORIAL_SKIPPED = 3
    };
    std::string getName() const override;
    TutorialProgressEvent& setProgressType(ProgressType type);       // "type"
    TutorialProgressEvent& setTutorialId(int id);                    // "tutorial_id"
    TutorialProgressEvent& setTutorialName(std::string const& name);  // "tutorial_name"
    TutorialProgressEvent& setStageId(int id);
    TutorialProgressEvent& setStageName(std::string const& name);
    TutorialProgressEvent& setCompletionRate(float rate);
  };

  // "spend".
  class SpendEvent : public BaseEvent {
   public:
    std::string getName() const override;
    SpendEvent& setItemId(int id);                        // "item_id"
    SpendEvent& setItemName(std::string const& name);     // "item_name"
    SpendEvent& setSalesId(std::string const& id);        // "sales_id"
    SpendEvent& setSalesName(std::string const& name);    // "salesName"
    // "start_date" and "end_date" as "%Y-%m-%d" after normalising both as local
    // times (the 31st of April is the 1st of May); invalid dates set neither and
    // log a warning.
    SpendEvent& setSalesStartAndEndDate(std::tm start, std::tm end);
  };

  class Impl;

  // Throws vnt::Exception "Analytics::Analytics: Invalid 'identity' argument."
  // for a null identity.
  explicit Analytics(Identity* identity);
  virtual ~Analytics();
  Analytics(Analytics const&) = delete;
  Analytics& operator=(Analytics const&) = delete;

  // Sends the event's parameters with "session_id" and forgets them; an event
  // without parameters (never set, or sent already) is not sent and a warning is
  // logged.
  virtual void send(BaseEvent const& event);

 private:
  Impl* m_impl;
};

}  // namespace vnt
