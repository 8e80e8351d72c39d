// The one reader of whole numbers in environment variables: plain decimal
// digits (a leading '-' only where negatives are allowed), nothing around
// them. An absent or empty variable gives the fallback quietly; any other
// text gives the fallback and a line on stderr naming the variable; a value
// outside [min, max] is clamped with a line saying so. Never wraps.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

long long psx_env_number(const char* name, long long min, long long max, long long fallback);
// The same for text already taken from the environment (name is for the message).
long long psx_env_number_text(const char* name, const char* text, long long min, long long max, long long fallback);

#ifdef __cplusplus
}
#endif
