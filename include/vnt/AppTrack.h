#pragma once

#include <string>

namespace vnt {

// Install and conversion tracking. This build has only a placeholder: every
// operation accepts its arguments and does nothing; nothing is stored, sent or
// logged beyond one notice at construction. Any thread.
class AppTrack {
 public:
  // The tracking configuration; the placeholder reads none of it.
  struct Params {};

  explicit AppTrack(Params const& params);
  ~AppTrack();
  AppTrack(AppTrack const&) = delete;
  AppTrack& operator=(AppTrack const&) = delete;

  void enableDebugMode();
  void launch();
  void signup();
  void tutorialPassed(int tutorial);
  void playerProgress(int level);
  void freeFormat(std::string const& text);
  void setIsUpgrade(bool upgrade);
  void sale(std::string const& description);
  // Platform object handles, passed through untouched.
  void saleWithData(void* first, void* second, int value, void* third, void* fourth);
  void saleWithDataAndroid(std::string first, std::string second, int value, std::string third, std::string fourth);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
