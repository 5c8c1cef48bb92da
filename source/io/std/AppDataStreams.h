#pragma once

#include <string>

namespace io {
namespace detail {

// Full path of an application data file: the name without one leading '/', joined
// to the application data folder.
std::string appdataFilePath(std::string const& name);

}  // namespace detail
}  // namespace io
