#pragma once

// SDK-internal: games do not include this header. The platform supplies it.

namespace vnt {
namespace identity {

// Today's date in the device's local time zone (month 1 to 12).
void localToday(int& year, int& month, int& day);

}  // namespace identity
}  // namespace vnt
