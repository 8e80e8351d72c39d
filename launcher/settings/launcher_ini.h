// The one writer through which the launcher changes single values of INI
// files: every other line stays as it was.
#pragma once

// Sets key = value in section (added when missing). The file is replaced
// through the crash-safe writer; a file that exists but cannot be read is
// left alone and 0 is returned. 1 when written. A null value removes the key.
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
// The whole file with a terminating zero in a new buffer (free() it); null
// and *len 0 when it cannot be opened.
char* read_whole(const char* path, long* len);
