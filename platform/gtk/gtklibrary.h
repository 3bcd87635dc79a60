#pragma once
// GTK 3 loaded at its first use. The window backend calls GTK as any library
// (gtkbackend.cpp includes <gtk/gtk.h>), but what links it does not load GTK
// and the seventy libraries under it when it starts: each GTK function the
// backend calls is a small entry of this room that, on its first call, loads
// libgtk-3.so.0 (with what it stands on), binds the real function and jumps
// to it; later calls jump straight there. A program that never shows a real
// window never loads GTK.
//
// A GTK function newly called by the backend is added to the list in
// gtklibrary.cpp (the link of libQN_TEKRA.so names any one missing).
#include <string>

namespace platform {

// Loads GTK now if it is not loaded yet: true when it is loaded; false with
// `error` (the loader's words) when it cannot be, and then no GTK function
// may be called (one called anyway ends the process with the loader's words
// on standard error).
bool LoadGtk(std::string& error);

}  // namespace platform
