/* The textured quad of hdtex_quad.c, its texture uploaded in two halves
 * (rows 0..7, then 8..15), so that a draw covers two uploads. */
#define TEXTURE_PARTS 2
#include "hdtex_quad.c"
