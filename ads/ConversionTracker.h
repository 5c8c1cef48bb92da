#pragma once

// SDK-internal: games do not include this header.

namespace vnt {

class Identity;

// Reports once per installation that the app was installed ("track/download").
// The report runs on a worker of a process-wide worker kit (joined policy, never
// stopped: the kit lives as long as the process); its outcome comes back on the
// host's thread. At most one report runs at a time; a failed one is tried again at
// the next call. The registry's "ads"."conversionTracked" marks a reported install
// for later processes. A report holds the game's identity while it runs.
class ConversionTracker {
 public:
  // Host's thread. Throws vnt::Exception for a null identity while nothing has
  // been reported or started.
  static void track(Identity* identity);

  // For tests, on the host's thread: 0 nothing reported in this process (or the
  // last report failed), 1 a report runs, 2 reported; and back to 0, while no
  // report runs.
  static int stateForTesting();
  static void resetForTesting();
};

}  // namespace vnt
