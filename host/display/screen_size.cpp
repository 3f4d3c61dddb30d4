#include "host/display/screen_size.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/display/x_connection.h"

namespace host::xdisplay {

namespace {

struct ResourcesDeleter {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
using Resources = std::unique_ptr<XRRScreenResources, ResourcesDeleter>;

// The output's mode of exactly this size, made and added to the output when there is none.
RRMode modeOfSize(Display* display, Window root, const XRRScreenResources& resources,
                  RROutput output, int width, int height) {
  for (int i = 0; i < resources.nmode; ++i) {
    const XRRModeInfo& mode = resources.modes[i];
    if (static_cast<int>(mode.width) == width && static_cast<int>(mode.height) == height) {
      // Known to the server; adding it again to the output it is already on does no harm.
      XRRAddOutputMode(display, output, mode.id);
      return mode.id;
    }
  }
  std::string name = std::to_string(width) + "x" + std::to_string(height);
  XRRModeInfo info{};
  info.width = static_cast<unsigned>(width);
  info.height = static_cast<unsigned>(height);
  info.hTotal = info.width;
  info.vTotal = info.height;
  info.dotClock = static_cast<unsigned long>(width) * static_cast<unsigned long>(height) * 60;
  info.name = name.data();
  info.nameLength = static_cast<unsigned>(name.size());
  const RRMode mode = XRRCreateMode(display, root, &info);
  XRRAddOutputMode(display, output, mode);
  return mode;
}

// Modes made for earlier sizes, now unused, go again: a window resized by dragging would leave
// hundreds behind. The server's own mode (the framebuffer's size) stays.
void forgetOtherModes(Display* display, const XRRScreenResources& resources, RROutput output,
                      RRMode kept, int maxWidth, int maxHeight) {
  for (int i = 0; i < resources.nmode; ++i) {
    const XRRModeInfo& mode = resources.modes[i];
    if (mode.id == kept ||
        (static_cast<int>(mode.width) == maxWidth && static_cast<int>(mode.height) == maxHeight)) {
      continue;
    }
    XRRDeleteOutputMode(display, output, mode.id);
    XRRDestroyMode(display, mode.id);
  }
  // A mode the server still holds for some reason stays; nothing depends on its going.
  takeError(display);
}

// The root window's size now (Xlib's DisplayWidth keeps the size at connection time).
bool rootSize(Display* display, Window root, int* width, int* height) {
  Window ignoredRoot = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, root, &ignoredRoot, &x, &y, &w, &h, &border, &depth)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace

base::Result<void> fitScreenTo(Display* display, int width, int height) {
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
    return base::Error{base::ErrorCode::kSystem, "the server has no RandR"};
  }
  const Window root = DefaultRootWindow(display);
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  if (!XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight)) {
    return base::Error{base::ErrorCode::kSystem, "the server cannot tell its screen sizes"};
  }
  if (maxWidth < std::max(minWidth, 1) || maxHeight < std::max(minHeight, 1)) {
    return base::Error{base::ErrorCode::kSystem, "the server offers no screen size"};
  }
  width = std::clamp(width, std::max(minWidth, 1), maxWidth);
  height = std::clamp(height, std::max(minHeight, 1), maxHeight);
  int currentWidth = 0, currentHeight = 0;
  if (!rootSize(display, root, &currentWidth, &currentHeight)) {
    return base::Error{base::ErrorCode::kSystem, "the server cannot tell its screen's size"};
  }
  if (currentWidth == width && currentHeight == height) return base::Result<void>::success();

  const Resources resources(XRRGetScreenResources(display, root));
  if (!resources || resources->ncrtc < 1 || resources->noutput < 1) {
    return base::Error{base::ErrorCode::kSystem, "the server's screen has no output to size"};
  }
  const RRCrtc crtc = resources->crtcs[0];
  RROutput output = resources->outputs[0];
  const RRMode mode = modeOfSize(display, root, *resources, output, width, height);

  // The output's area must lie within the screen at every step: growing, the screen grows
  // first with the output off; shrinking, the output shrinks first.
  const bool grows = width > currentWidth || height > currentHeight;
  const Status first = grows ? XRRSetCrtcConfig(display, resources.get(), crtc, CurrentTime, 0, 0,
                                                None, RR_Rotate_0, nullptr, 0)
                             : XRRSetCrtcConfig(display, resources.get(), crtc, CurrentTime, 0, 0,
                                                mode, RR_Rotate_0, &output, 1);
  // Millimetres at 96 dots per inch: the browser takes its scale from its own switch.
  XRRSetScreenSize(display, root, width, height, width * 254 / 960, height * 254 / 960);
  const Status second = XRRSetCrtcConfig(display, resources.get(), crtc, CurrentTime, 0, 0, mode,
                                         RR_Rotate_0, &output, 1);
  XSync(display, False);
  if (takeError(display) != 0 || first != RRSetConfigSuccess || second != RRSetConfigSuccess) {
    return base::Error{base::ErrorCode::kRefused, "the server refused the screen size " +
                                                      std::to_string(width) + "x" +
                                                      std::to_string(height)};
  }
  forgetOtherModes(display, *resources, output, mode, maxWidth, maxHeight);
  return base::Result<void>::success();
}

}  // namespace host::xdisplay
