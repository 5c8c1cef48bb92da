#pragma once

#include <string>

namespace pf {
namespace detail {

// The main display as the kernel's display drivers describe it; -1 for what is
// not known (all of it on a machine without a connected display).
struct DisplayFacts {
  int widthPixels = -1;
  int heightPixels = -1;
  int widthMillimetres = -1;
};

// Reads the first connected connector (in name order) of a DRM class folder such
// as "/sys/class/drm": its preferred mode and the image width of its EDID.
DisplayFacts readMainDisplay(std::string const& drmFolder);

// Horizontal image size in millimetres from an EDID block: the first detailed
// timing descriptor's, else the basic screen width in centimetres times 10;
// -1 when the block is not an EDID or holds no size.
int edidWidthMillimetres(std::string const& edid);

}  // namespace detail
}  // namespace pf
