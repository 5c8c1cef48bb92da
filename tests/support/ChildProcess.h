#pragma once

// This test program started again as a child process that runs one test of its
// own, for tests of what several processes do to one data folder. The child's
// test is named DISABLED_... so that a normal run skips it; the child gets the
// test's name as its filter and its orders through environment variables.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

extern char** environ;

namespace testsupport {

class ChildProcess {
 public:
  // Starts this program running only `test` ("Suite.DISABLED_Name"), with
  // `variables` ("NAME=value") added to the environment; its output goes to a
  // file that failed() shows.
  ChildProcess(std::string const& test, std::vector<std::string> const& variables)
      : m_output(m_folder.path() + "/output") {
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + test,
                                          "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::vector<std::string> environment = variables;
    for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~ChildProcess() {
    if (m_pid > 0 && !m_ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  ChildProcess(ChildProcess const&) = delete;
  ChildProcess& operator=(ChildProcess const&) = delete;

  // Waits for the child's end at most `limit` (it is killed when it runs over);
  // true when it started and its test passed. Otherwise a test failure shows
  // its output.
  bool succeeded(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    if (m_pid <= 0) {
      ADD_FAILURE() << "the child process did not start";
      return false;
    }
    auto const deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (!m_ended) {
      pid_t const done = ::waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_ended = true;
      } else if (done < 0 || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the child process did not end in time:\n" << readFile(m_output);
        return false;
      } else {
        // A process, not a thread of ours: nothing to wait on but its end.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    bool const passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!passed) ADD_FAILURE() << "the child process failed (status " << status << "):\n" << readFile(m_output);
    return passed;
  }

 private:
  TempFolder m_folder;
  std::string m_output;
  pid_t m_pid = -1;
  bool m_ended = false;
};

// A variable of the child's orders; empty when not set.
inline std::string childVariable(char const* name) {
  char const* const value = std::getenv(name);
  return value ? value : "";
}

// Waits (bounded) for the file `path` that another process makes.
inline bool waitForFile(std::string const& path) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Another process: nothing to wait on but the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
