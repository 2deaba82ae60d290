/*
 * Decides from environment variables alone where it can, and tries a real connection to the X
 * server only when Qt would use X11.
 */
#include "platform/qt/display_probe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace tallevo {
namespace {

std::string variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool display_reachable() {
  const std::string platform = variable("QT_QPA_PLATFORM");
  if (!platform.empty() && platform != "xcb") return true;
  if (platform.empty() && !variable("WAYLAND_DISPLAY").empty()) return true;
  if (variable("DISPLAY").empty()) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even when it fails, so the error is asked for separately and the
  // object released either way.
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

}  // namespace tallevo
