/*
 * Takes today's local date from the system clock through the C library.
 */
#include "identity/LocalDate.h"

#include <ctime>

namespace vnt {
namespace identity {

void localToday(int& year, int& month, int& day) {
  std::time_t const now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give January 2024.
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
}

}  // namespace identity
}  // namespace vnt
