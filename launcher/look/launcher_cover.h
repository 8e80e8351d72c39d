// Cover art: the box picture of the disc, fetched by serial from a service
// the host names by a URL template, checked to be a picture of sensible size
// and saved beside the game. The download itself is the host's operation:
// this build has none (the default answers "no tool").
#pragma once
#include <stdint.h>

// 0 fetched, 1 not found, 2 failed, 3 no download tool.
typedef int (*LauncherCoverFetch)(void* user, const char* url, const char* path);

int launcher_cover_serial(const char* text, char out[16]);
int launcher_cover_template_ok(const char* tmpl);
int launcher_cover_url(const char* tmpl, const char* text, char* out, int size);
int launcher_cover_fetch_offered(const char* tmpl, int have_cover);
int launcher_cover_check_file(const char* path, int* width, int* height);
int cover_jpeg_size(const uint8_t* file, long file_size, int* width, int* height);
int launcher_cover_fetch_none(void* user, const char* url, const char* path);
int launcher_cover_fetch_sync(const char* tmpl, const char* const* texts, int count, const char* destination,
                              LauncherCoverFetch fetch, void* user, char out_serial[16]);
int launcher_cover_job_start(const char* tmpl, const char* const* texts, int count, const char* destination,
                             LauncherCoverFetch fetch, void* user);
int launcher_cover_job_poll(char out_serial[16]);
int launcher_cover_job_take_finished(void);
// Waits for a running fetch; the launcher calls it before it returns.
void launcher_cover_job_join(void);
const char* launcher_cover_state_text(int code);
