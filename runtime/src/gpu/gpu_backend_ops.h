// The renderer table's operations, written once. Each row is one slot of
// GpuRendererBackend, in slot order; the table, the plain gr_* forwarders,
// the render-thread proxy's records and their replay, and the backend-call
// recorder's wrappers are all made from these rows, so a new operation is
// one row and the copies cannot drift apart.
//
// Columns:
//   name, result;
//   need:  REQ every table fills it and it is called without a test,
//          OPT it may be empty and the callers skip it;
//   gr:    PLAIN gr_<name> is generated as a straight call,
//          OWN gr_<name> is written out (bookkeeping around the call),
//          NONE there is no gr_<name>;
//   rt:    the render-thread proxy: REC recorded into ring record `ring`
//          by a generated rtb_<name>, RECX recorded too but rtb_<name> is
//          written out (the replay is still generated), HOLD takes the
//          render thread and runs here, OWN written out with its replay,
//          NONE leaves the proxy's slot empty;
//   ring:  the ring record's operation number (0 for none);
//   grr:   the backend-call recorder: ARGS writes the arguments then calls,
//          AFTER calls then writes the arguments (pointers left out) and
//          the result, BARE writes the opcode alone, OWN written out,
//          NONE passes the call through unrecorded;
//   kind:  the recorder's opcode (0 for none);
//   then the arguments with their types, and the same by name.
#pragma once
#include <bit>
#include <cstdint>
#include <type_traits>

// clang-format off
#define GR_BACKEND_OPS(X)                                                                                             \
/* name                           result    need gr     rt    ring grr    kind */                                     \
X(init,                           void,     REQ, OWN,   HOLD, 0,   BARE,  29,                                         \
  (uint16_t* vram), (vram))                                                                                           \
X(set_scale,                      void,     REQ, PLAIN, HOLD, 0,   ARGS,  1,                                          \
  (int scale), (scale))                                                                                               \
X(scale,                          int,      REQ, PLAIN, OWN,  0,   NONE,  0,                                          \
  (void), ())                                                                                                         \
X(set_texture_filter,             int,      REQ, PLAIN, HOLD, 0,   ARGS,  2,                                          \
  (int enabled), (enabled))                                                                                           \
X(texture_filter,                 int,      REQ, PLAIN, OWN,  0,   NONE,  0,                                          \
  (void), ())                                                                                                         \
X(set_semi_transparency,          void,     REQ, OWN,   REC,  1,   ARGS,  3,                                          \
  (int enabled, int mode), (enabled, mode))                                                                           \
X(set_mask_bits,                  void,     REQ, PLAIN, REC,  2,   ARGS,  4,                                          \
  (int set_mask, int check_mask), (set_mask, check_mask))                                                             \
X(set_texture_window,             void,     REQ, OWN,   REC,  3,   ARGS,  5,                                          \
  (uint32_t window), (window))                                                                                        \
X(set_color_modulation,           void,     REQ, PLAIN, REC,  4,   ARGS,  6,                                          \
  (int r, int g, int b, int raw), (r, g, b, raw))                                                                     \
X(set_precise_triangle,           void,     OPT, PLAIN, REC,  5,   ARGS,  7,                                          \
  (int enabled, int x0, int y0, int x1, int y1, int x2, int y2), (enabled, x0, y0, x1, y1, x2, y2))                   \
X(set_perspective_triangle,       void,     OPT, OWN,   REC,  6,   ARGS,  8,                                          \
  (int enabled, float q0, float q1, float q2), (enabled, q0, q1, q2))                                                 \
X(set_dither,                     void,     OPT, PLAIN, RECX, 41,  ARGS,  34,                                         \
  (int enabled), (enabled))                                                                                           \
X(fill_rect,                      void,     REQ, OWN,   REC,  7,   ARGS,  9,                                          \
  (int x, int y, int w, int h, uint16_t c), (x, y, w, h, c))                                                          \
X(copy_rect,                      void,     REQ, OWN,   REC,  8,   ARGS,  10,                                         \
  (int sx, int sy, int dx, int dy, int w, int h), (sx, sy, dx, dy, w, h))                                             \
X(draw_flat_triangle,             void,     REQ, OWN,   REC,  9,   ARGS,  11,                                         \
  (int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c), (x0, y0, x1, y1, x2, y2, c))                          \
X(draw_gouraud_triangle,          void,     REQ, OWN,   REC,  10,  ARGS,  12,                                         \
  (int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2),                            \
  (x0, y0, c0, x1, y1, c1, x2, y2, c2))                                                                               \
X(draw_textured_triangle,         void,     REQ, OWN,   REC,  11,  ARGS,  13,                                         \
  (int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, uint16_t clut_x,   \
  uint16_t clut_y, uint16_t texpage),                                                                                 \
  (x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage))                                          \
X(draw_shaded_textured_triangle,  void,     REQ, OWN,   REC,  12,  ARGS,  14,                                         \
  (int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2, int y2, int u2,  \
  int v2, uint32_t c2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw),                                  \
  (x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y, texpage, raw))                         \
X(draw_flat_rect,                 void,     REQ, OWN,   REC,  13,  ARGS,  15,                                         \
  (int x, int y, int w, int h, uint16_t c), (x, y, w, h, c))                                                          \
X(draw_textured_rect,             void,     REQ, OWN,   REC,  14,  ARGS,  16,                                         \
  (int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage),                     \
  (x, y, w, h, u, v, clut_x, clut_y, texpage))                                                                        \
X(draw_textured_rect_scaled,      void,     REQ, OWN,   REC,  15,  ARGS,  17,                                         \
  (int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage),   \
  (x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage))                                                              \
X(draw_line,                      void,     REQ, OWN,   REC,  16,  ARGS,  18,                                         \
  (int x0, int y0, int x1, int y1, uint16_t c), (x0, y0, x1, y1, c))                                                  \
X(draw_shaded_line,               void,     REQ, OWN,   REC,  17,  ARGS,  19,                                         \
  (int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1), (x0, y0, c0, x1, y1, c1))                               \
X(render_display,                 int,      REQ, PLAIN, HOLD, 0,   AFTER, 20,                                         \
  (uint32_t* dst, int pitch, int x, int y, int w, int h), (dst, pitch, x, y, w, h))                                   \
X(render_display_hires,           int,      REQ, PLAIN, HOLD, 0,   AFTER, 21,                                         \
  (uint32_t* dst, int pitch, int x, int y, int w, int h), (dst, pitch, x, y, w, h))                                   \
X(vram_write,                     void,     REQ, OWN,   REC,  18,  ARGS,  22,                                         \
  (int x, int y, uint16_t pixel), (x, y, pixel))                                                                      \
X(vram_read,                      uint16_t, REQ, PLAIN, HOLD, 0,   AFTER, 23,                                         \
  (int x, int y), (x, y))                                                                                             \
X(vram_transfer_in,               void,     REQ, PLAIN, OWN,  19,  OWN,   24,                                         \
  (int x, int y, int w, int h, const uint16_t* src), (x, y, w, h, src))                                               \
X(vram_transfer_out,              void,     REQ, PLAIN, OWN,  0,   OWN,   25,                                         \
  (int x, int y, int w, int h, uint16_t* dst), (x, y, w, h, dst))                                                     \
X(set_draw_area,                  void,     REQ, PLAIN, REC,  20,  ARGS,  26,                                         \
  (int left, int top, int right, int bottom), (left, top, right, bottom))                                             \
X(get_draw_area,                  void,     REQ, PLAIN, OWN,  0,   OWN,   27,                                         \
  (int* left, int* top, int* right, int* bottom), (left, top, right, bottom))                                         \
X(set_draw_offset,                void,     REQ, PLAIN, REC,  21,  ARGS,  28,                                         \
  (int x, int y), (x, y))                                                                                             \
X(wide_configure,                 void,     OPT, PLAIN, REC,  22,  ARGS,  30,                                         \
  (int width, int margin), (width, margin))                                                                           \
X(wide_set_view,                  void,     OPT, PLAIN, REC,  23,  ARGS,  31,                                         \
  (int enabled, int shift, int pad_left, int pad_right), (enabled, shift, pad_left, pad_right))                       \
X(wide_set_target,                void,     OPT, PLAIN, REC,  24,  ARGS,  32,                                         \
  (int surface), (surface))                                                                                           \
X(wide_disable_target,            void,     OPT, PLAIN, REC,  25,  ARGS,  33,                                         \
  (void), ())                                                                                                         \
X(wide_clear,                     void,     OPT, PLAIN, REC,  26,  BARE,  29,                                         \
  (int surface, int y, int h, uint16_t pixel), (surface, y, h, pixel))                                                \
X(wide_clear_margins,             void,     OPT, PLAIN, REC,  27,  BARE,  29,                                         \
  (int surface, int y, int h, uint16_t pixel, int flags), (surface, y, h, pixel, flags))                              \
X(render_wide_display,            int,      OPT, PLAIN, HOLD, 0,   NONE,  0,                                          \
  (uint32_t* dst, int pitch, int surface, int y, int h), (dst, pitch, surface, y, h))                                 \
X(wide_dump_full,                 int,      OPT, PLAIN, HOLD, 0,   NONE,  0,                                          \
  (uint32_t* dst, int capacity, int* w, int* h, int surface), (dst, capacity, w, h, surface))                         \
X(set_depth_triangle,             void,     OPT, PLAIN, REC,  39,  NONE,  0,                                          \
  (int mode, float z0, float z1, float z2), (mode, z0, z1, z2))                                                       \
X(hd_texture_note,                void,     OPT, NONE,  OWN,  40,  NONE,  0,                                          \
  (int kind, int x, int y, int w, int h, int sx, int sy), (kind, x, y, w, h, sx, sy))                                 \
X(vram_upload_open,               void,     OPT, NONE,  NONE, 0,   NONE,  0,                                          \
  (int open), (open))                                                                                                 \
X(wide_feedback_rect,             void,     OPT, PLAIN, REC,  42,  BARE,  29,                                         \
  (int surface, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int blend),               \
  (surface, sx, sy, dx, dy, w, h, r, g, b, raw, blend))                                                               \
X(display_mode_changed,           void,     OPT, PLAIN, OWN,  0,   NONE,  0,                                          \
  (void), ())                                                                                                         \
X(set_polygon_rect,               void,     OPT, PLAIN, REC,  45,  NONE,  0,                                          \
  (int flag), (flag))                                                                                                 \
X(vram_upload_source,             void,     OPT, PLAIN, REC,  46,  NONE,  0,                                          \
  (int kind), (kind))                                                                                                 \
X(vram_upload_begin,              void,     OPT, OWN,   OWN,  0,   NONE,  0,                                          \
  (int x, int y, int w, int h), (x, y, w, h))                                                                         \
X(clut_cache_flush,               void,     OPT, PLAIN, REC,  49,  NONE,  0,                                          \
  (void), ())
// clang-format on

// A slot's presence column as a constant.
#define GR_OPTIONAL_REQ false
// The value is reached by token pasting: gr_backend_complete writes GR_OPTIONAL_##need for each
// row. A REQ row becomes "&& (false || t.init != nullptr)", so the pointer decides, while an OPT
// row becomes "&& (true || t.set_dither != nullptr)", which holds even for a null slot. A need
// column spelt any other way pastes to an undefined name and does not compile. Turning a row from
// REQ to OPT therefore also drops its compile-time check, and from then on whoever calls that slot
// has to test it for null first.
#define GR_OPTIONAL_OPT true

// An argument as the 32-bit word it is recorded as, in the render ring and
// in the recorder's file: integers as their low 32 bits (16-bit ones
// zero-extended), floats as their IEEE bits.
template <typename A>
int32_t gr_word(A a) {
    // The bits have to be kept, not the value: 0.5f is recorded as 0x3F000000, where a plain
    // int32_t conversion would cut it to 0. The test is if constexpr because std::bit_cast needs
    // both types to have the same size, so this branch would not even compile for a uint16_t
    // argument. In the other branch a uint16_t 0xFFFF becomes 65535, not -1, and a uint32_t colour
    // of 0x80000010 becomes a negative number with the same 32 bits. Only float itself is matched,
    // so a double argument would lose its fraction.
    if constexpr (std::is_same_v<A, float>) return std::bit_cast<int32_t>(a);
    else return int32_t(a);
}
// The way back from gr_word. A stands only in the result, so it cannot be deduced and the caller
// has to name it, as in gr_from_word<uint16_t>(w). It must be the type the argument had when it
// was recorded, because the word carries no mark of its type: 0x3F800000 is 1.0 read as float but
// 1065353216 read as int. The scalar types used in the operation rows, int, uint16_t, uint32_t and
// float, come back unchanged. A 64-bit pointer does not fit in one word, so arguments of that kind
// need another path than this pair.
template <typename A>
A gr_from_word(int32_t w) {
    // Reinterprets the bits, so a float such as -0.0f or 0.1f returns exactly as it was recorded,
    // with no rounding on the way. A converted value would be wrong here: the word for 1.0f would
    // turn into about 1.07 billion. The integer branch narrows by dropping high bits, which loses
    // nothing for a uint16_t since gr_word left the upper 16 bits zero. For uint32_t the negative
    // word -2147483632 becomes 0x80000010 again, so the kGrColour24 bit of a colour word survives
    // the round trip.
    if constexpr (std::is_same_v<A, float>) return std::bit_cast<float>(w);
    else return A(w);
}
