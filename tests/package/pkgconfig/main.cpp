// Built with nothing but `pkg-config --cflags --libs vnt`: calls across the public
// namespaces, and the device model entry by its C name.

#include <cstdio>
#include <string>

#include "io/PathName.h"
#include "lang/Event.h"
#include "util/JSON.h"
#include "util/SHA1.h"
#include "vnt/Version.h"
#include "vnt/VelkoDeviceIdentity.h"

// C linkage makes the linker look for the plain name, without the parameter types that C++ encodes
// into a symbol.
extern "C" void VelkoDeviceIdentity_set_custom_device_model(std::string const& model);

int main() {
  int failures = 0;
  // Counts a failure and carries on, so one run names each check that failed.
  auto check = [&failures](bool ok, char const* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };

  lang::event::Event<void(int)> event;
  int heard = 0;
  lang::Ptr<lang::event::Link> link = lang::event::listen(event, [&heard](int value) { heard += value; });
  // With heard starting at 0, one delivery gives 2; a listener called twice would give 4.
  lang::event::call(event, 2);
  check(heard == 2, "lang::event::call reaches the listener");

  util::JSON json;
  json.parse("{\"name\":\"\\u00e9\",\"n\":[1,2]}");
  check(json.getString("name") == "\xc3\xa9" && json.toString().find("\"n\":[1,2]") != std::string::npos,
        "util::JSON parse and toString");
  check(util::SHA1::hash(std::string("abc")) == "A9993E364706816ABA3E25717850C26C9CD0D89D", "util::SHA1");
  check(io::PathName("/a/b", "c.txt").toString() == "/a/b/c.txt", "io::PathName");
  check(vnt::sdkVersion.string == "2.0.0.0", "vnt::sdkVersion");
  // Nothing is checked after these two calls: they only have to link and return.
  VelkoDeviceIdentity_set_custom_device_model("Consumer Rig");
  VelkoDeviceIdentity_set_custom_device_model("");

  if (failures == 0) std::printf("pkg-config consumer: ok\n");
  return failures == 0 ? 0 : 1;
}
