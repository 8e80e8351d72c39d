// The diagnostics folder: every file a debug client or a diagnostic switch
// asks the runtime to write (recordings, census dumps, traces) goes into one
// folder beside the executable (or PSX_DIAG_DIR), under a relative name,
// created new. A request can never name a path elsewhere or replace an
// existing file. The debug server's output files follow the same rule. Built in
// runtime/src/platform/diag_paths.cpp.
#pragma once
#include <string>

// "<executable folder>/diagnostics" (or the folder set for tests).
std::string diag_folder();
// Replaces the folder (tests and tools); empty restores the default.
void diag_set_folder_for_testing(const std::string& folder);
// True when name is a relative path made of real names: not absolute, no
// empty, "." or ".." component, no backslash, drive colon or control
// character, at most 200 bytes.
bool diag_name_ok(const char* name);
// Creates name inside the folder (making the folder and sub-folders) for
// writing, failing when it exists. Each folder of the name is entered without
// following a link, so a link or file on the way refuses the name rather than
// carry the file outside. Returns the descriptor, or -1 with a reason in
// *error and errno kept (EEXIST: the name is taken, ENOTDIR: a link or a file
// on the way); *path gets the full path either way when given.
int diag_create_exclusive(const char* name, std::string* path, std::string* error);
// The same for a name its caller checked with its own rules (empty and "."
// folders are skipped); every writer of the folder opens through one of these.
int diag_open_new(const char* name, std::string* path, std::string* error);
// Makes the folders of name inside the folder the same way; false with why.
bool diag_make_folders(const char* name, std::string* path, std::string* error);
