// The reference for the headless start: a C++ program that links only GLib
// and asks it one thing, so its start and exit cost is the loader, the C++
// runtime and GLib.
#include <glib.h>

int main() { return g_get_user_data_dir() != nullptr ? 0 : 1; }
