#pragma once

#include <string>

namespace io {
namespace detail {

// The folders that relative file names resolve against. The application data
// folder and the bundle folder start as "."; the cloud core sets the application
// data folder once at start-up, before any worker runs, and tests point it at a
// temporary folder. The getters are read without a lock.
std::string const& appdataPath();
void setAppdataPath(std::string const& path);

// The download cache folder: fixed on first use as the application data folder
// joined with "Tarvix-Cache", and not recomputed when that folder changes later.
// Safe for concurrent first callers.
std::string const& fileCachePath();
void setFileCachePath(std::string const& path);

std::string const& bundlePath();
void setBundlePath(std::string const& path);

}  // namespace detail
}  // namespace io
