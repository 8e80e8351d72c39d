// Another console's bindings in the running launcher: the model takes that
// console's profile and opens its binding files, as its host would.
#pragma once

struct LauncherModel;

// Puts the model on another console's profile (by its id: "n64", "nes", ...)
// and opens that console's binding stores as a host of that console would;
// an empty binds path means the console's own file. False for an unknown id.
bool launcher_binds_select_console(LauncherModel* m, const char* id, const char* binds_path);
