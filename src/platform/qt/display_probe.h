// Whether the desktop can be reached before Qt is started: Qt ends the
// program when its platform cannot connect, so the entry asks first.
#pragma once

namespace tallevo {

// False when Qt would use the X11 platform (QT_QPA_PLATFORM unset or "xcb",
// and no WAYLAND_DISPLAY) and the X server named by DISPLAY does not accept
// a connection, or when no platform is named at all; true otherwise.
bool display_reachable();

}  // namespace tallevo
