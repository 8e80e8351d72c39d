// main's start-up sequence, from entry to the point where the session would
// be brought up; every early end returns main's exit status.
#pragma once

extern "C" {
extern int g_main_argc;
extern char** g_main_argv;
}

int psxvantro_main(int argc, char** argv);
