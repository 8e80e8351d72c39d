// The smooth-motion debug command "kw1_scene": switches for every stage,
// forced values, dumps, and the module's counters as one JSON object. A
// reply always parses: listings stop with room to close, and a reply whose
// members do not all fit keeps the ones that do and says "truncated":true.
// Files are bare names inside the diagnostics folder, created new.
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/builtin/smooth/sm_inbetween.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "psx_gte.h"
#include "psx_pgxp.h"

using namespace sm;

namespace {

// Holds the folder that "dump", "spinwatch" and "spindump" put in front of a file name; until a
// caller sets another, that is the current directory.
std::string s_diag_dir = ".";

using ull = unsigned long long;

// Formats into the stack buffer first and goes to the heap only when that was too small. vsnprintf
// returns the length the full text needs, so 1023 characters still fit with their terminator,
// while 1024 take the second pass. A negative return, a formatting error, gives an empty string.
std::string fmt(const char* f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    if (n < int(sizeof buf)) return std::string(buf, n > 0 ? size_t(n) : 0);
    // One byte more than the text, because vsnprintf also writes a terminator; the resize below
    // drops it again. The argument list has to be started afresh, since the first pass used it up.
    std::string big(size_t(n) + 1, '\0');
    va_start(ap, f);
    std::vsnprintf(big.data(), big.size(), f, ap);
    va_end(ap);
    big.resize(size_t(n));
    return big;
}

// One reply: top-level members, each a complete "key":value text.
struct Reply {
    // Order matters here: finish() writes members from the front and stops at the first that does
    // not fit. Short counters are therefore best added before long listings.
    std::vector<std::string> members;
    void add(const std::string& m) { members.push_back(m); }
    // The key goes between quotes without escaping, so it must hold no quote or backslash. The
    // callers pass plain identifiers.
    void num(const char* key, uint64_t v) { add(fmt("\"%s\":%llu", key, ull(v))); }
    void i32(const char* key, int32_t v) { add(fmt("\"%s\":%d", key, v)); }
};

// A JSON array of entries, filled while the whole reply stays within budget.
struct List {
    // Holds the entries joined by commas, without the surrounding brackets; the caller adds those
    // together with the key.
    std::string text;
    size_t budget;
    // Stays set after the first refusal, so a shorter entry later on cannot slip in and the
    // listing remains an unbroken run from its start.
    bool full = false;
    explicit List(size_t b) : budget(b) {}
    bool push(const std::string& entry) {
        // The extra 1 pays for the comma, and is charged for the first entry too. With a budget of
        // 10 and 5 characters held, an entry of 4 makes exactly 10 and goes in, while one of 5
        // makes 11 and closes the list. A budget of 0 refuses everything.
        if (full || text.size() + entry.size() + 1 > budget) {
            full = true;
            return false;
        }
        if (!text.empty()) text += ",";
        text += entry;
        return true;
    }
};

// Decides whether a name given in a command may be joined to the diagnostics folder. Refusing a
// leading dot covers "." and "..", and refusing both slash forms keeps the name to a single path
// component.
bool bare_name(const char* n) {
    if (!n || !*n || n[0] == '.') return false;
    // The cast to unsigned keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative
    // and being taken for control characters.
    for (const char* c = n; *c; ++c)
        if (*c == '/' || *c == '\\' || (unsigned char)(*c) < 0x20) return false;
    return std::strlen(n) < 256;
}

// The text up to the first space, and the rest after it.
std::string word(const char*& s) {
    while (*s == ' ') ++s;
    // The caller's pointer is advanced past the word, so repeated calls walk through the
    // arguments. At the end of the text the result is an empty string, which is how callers notice
    // a missing argument.
    const char* b = s;
    while (*s && *s != ' ') ++s;
    return std::string(b, size_t(s - b));
}

// Matches the name followed by exactly one digit, 0 or 1, and then the end of the text; the flag
// is written on a match and otherwise left alone. "spinf1" tested against "spin" finds 'f' where
// the digit should be and fails, so names that begin alike do not collide. A trailing space also
// makes it fail.
bool sw01(const char* a, const char* name, Flag& f) {
    const size_t n = std::strlen(name);
    // The comparison has to come first: once it succeeds, the text is known to have n characters,
    // so reading a[n] stays within it, and a[n + 1] is reached only when a[n] is a digit.
    if (std::strncmp(a, name, n) || (a[n] != '0' && a[n] != '1') || a[n + 1]) return false;
    f = a[n] - '0';
    return true;
}

// Finds the frame that lies "back" places behind the latest published one, or null. Callers use 0
// for the newer frame and 1 for the older one of a pair.
const SceneFrame* ready(int back) {
    SceneModule& s = sc();
    const uint64_t seq = s.rt_latest.load(std::memory_order_acquire);
    // Sequence 0 means that nothing is published yet. The last test also stops the unsigned
    // subtraction below from reaching 0 or wrapping: with latest 1 and back 1 there is no older
    // frame.
    if (!s.rec || !seq || seq <= uint64_t(back)) return nullptr;
    const SceneFrame& f = s.rec[(seq - uint64_t(back)) % kSlots];
    // Slots are reused in a ring, so the slot's own sequence must match the one asked for. With
    // latest 9 and back 1 the slot has to say 8; if it has been taken for another frame, the
    // result is null.
    return f.seq.load(std::memory_order_acquire) == seq - uint64_t(back) ? &f : nullptr;
}

// The points are separated by spaces, so this is not valid JSON by itself; callers embed it inside
// a quoted string.
std::string tri_coords(const ScenePrim& p) {
    return fmt("[%d,%d %d,%d %d,%d]", p.x[0], p.y[0], p.x[1], p.y[1], p.x[2], p.y[2]);
}

// The general reply, also given for the switches without a reply of their own. It reads counters
// without clearing them, so two calls can be subtracted to get a rate.
void status(Reply& r) {
    SceneModule& s = sc();
    r.i32("on", s.sw.on);
    // Of the eight-entry copy ring, (ncopy + 7) % 8 is the slot just behind ncopy and (ncopy + 6)
    // % 8 the one before that. With ncopy at 10, slots 1 and 0 are printed in that order.
    r.add(
        fmt("\"tag\":{\"sources\":%llu,\"no_projection\":%llu,\"bound\":%llu,\"bind_full\":%llu,\"cache_miss\":%llu,"
            "\"unsupported_cmd\":\"0x%02X\",\"copies\":%u,\"copy\":\"%016llX %016llX wh %08X\"}",
            ull(s.tag[0].get()), ull(s.tag[1].get()), ull(s.tag[2].get()), ull(s.tag[3].get()), ull(s.tag[4].get()),
            s.last_unsupported, s.ncopy, ull(s.copy_ring[(s.ncopy + 7) % 8]), ull(s.copy_ring[(s.ncopy + 6) % 8]),
            s.copy_wh));
    r.add(
        fmt("\"walk\":{\"lists\":%llu,\"packets\":%llu,\"unsupported\":%llu,\"fills\":%u,\"fill\":\"%08X %08X %08X\"}",
            ull(s.walk[0].get()), ull(s.walk[1].get()), ull(s.walk[2].get()), s.fills, s.fill_last[0], s.fill_last[1],
            s.fill_last[2]));
    r.add(fmt("\"capture\":{\"frames\":%llu,\"sealed\":%llu,\"snap_refused\":%llu,\"skipped\":%llu}",
              ull(s.cap[0].get()), ull(s.cap[1].get()), ull(s.cap[2].get()), ull(s.pv[PV_SLOT_SKIPS].get())));
    // The newest ready frame's header, zeros without one.
    struct {
        uint64_t seq = 0;
        uint32_t prims = 0, off = 0, lost = 0, posed = 0, bound = 0, conflicting = 0, undrawn = 0, check = 0;
        uint32_t set = 0, semi = 0, flat = 0, breaks = 0;
        int16_t ax = 0, ay = 0;
    } l;
    // The header is copied into locals first, so that the one format call below serves both cases,
    // with a frame and without.
    if (const SceneFrame* f = ready(0)) {
        l.seq = f->seq.load(), l.prims = f->prim_count, l.off = f->off_area_prims, l.lost = f->lost;
        l.posed = f->posed_vertices, l.bound = f->bound_vertices, l.conflicting = f->conflicting_vertices;
        l.undrawn = f->undrawn_vertices, l.check = f->check_mask_prims, l.set = f->set_mask_prims;
        l.semi = f->semi_prims, l.flat = f->untextured_prims, l.breaks = f->breaks, l.ax = f->area_x, l.ay = f->area_y;
    }
    // "texture" is not stored in the frame but derived from two other counts: 900 triangles of
    // which 120 are untextured give 780.
    r.add(
        fmt("\"last\":{\"seq\":%llu,\"tris\":%u,\"dropped\":%u,\"unsupported\":%u,\"area\":[%d,%d],"
            "\"proj_verts\":%u,\"tok_verts\":%u,\"ambiguous\":%u,\"staged\":%u,\"texture\":%u,\"check\":%u,"
            "\"set\":%u,\"semi\":%u,\"flat\":%u,\"breaks\":%u}",
            ull(l.seq), l.prims, l.off, l.lost, l.ax, l.ay, l.posed, l.bound, l.conflicting, l.undrawn,
            l.prims - l.flat, l.check, l.set, l.semi, l.flat, l.breaks));
    r.add(fmt("\"native\":{\"verts\":%llu,\"moved\":%llu,\"far\":%llu,\"welded\":%llu}", ull(s.nat[0].get()),
              ull(s.nat[1].get()), ull(s.nat[2].get()), ull(s.nat[3].get())));
    r.add(fmt("\"clip\":{\"tris\":%llu,\"out\":%llu,\"screen_near\":%llu}", ull(s.clip[0].get()), ull(s.clip[1].get()),
              ull(s.scr_near.get())));
    r.add(fmt("\"derived\":{\"tried\":%llu,\"rebuilt\":%llu}", ull(s.der[0].get()), ull(s.der[1].get())));
    r.add(fmt("\"reproject\":{\"fits\":%llu,\"ok\":%llu,\"n\":%u,\"median\":%.3f}", ull(s.reps[0].get()),
              ull(s.reps[1].get()), s.rep_count.load(), double(s.rep_median.load())));
    r.add(fmt("\"sub\":{\"calls\":%llu,\"ctx\":%llu,\"corners\":%llu,\"tagged\":%llu,\"unplaced\":%llu}",
              ull(s.subs[0].get()), ull(s.subs[1].get()), ull(s.subs[2].get()), ull(s.subs[3].get()),
              ull(s.subs[4].get())));
    // These counters hold nanoseconds; whole microseconds are shown and the remainder is dropped,
    // so 999 ns reads as 0.
    const auto us = [&](int i) { return ull(s.pv[i].get() / 1000); };
    r.add(
        fmt("\"provider\":{\"calls\":%llu,\"repeated\":%llu,\"rendered\":%llu,\"wide\":%llu,\"near\":%llu,"
            "\"fixed\":%llu,\"kept\":%llu,\"paired\":%llu,\"pair_moved\":%llu,\"no_pair\":%llu,\"screen2d\":%llu,"
            "\"wrong_area\":%llu,\"area_slide\":%llu,\"unsupported\":%llu,\"cut\":%llu,\"render_failed\":%llu,"
            "\"hold\":%d,\"verts\":%llu,\"lerped\":%llu,\"build_us\":%llu,\"gpu_us\":%llu,\"max_us\":%llu}",
            ull(s.pv[PV_CALLS].get()), ull(s.pv[PV_REPEATED].get()), ull(s.pv[PV_RENDERED].get()),
            ull(s.pv[PV_WIDE].get()), ull(s.pv[PV_NEAR].get()), ull(s.pv[PV_FIXED].get()), ull(s.pv[PV_KEPT].get()),
            ull(s.pv[PV_PAIRED].get()), ull(s.pv[PV_PAIR_MOVED].get()), ull(s.pv[PV_NO_PAIR].get()),
            ull(s.pv[PV_SCREEN2D].get()), ull(s.pv[PV_WRONG_AREA].get()), ull(s.pv[PV_AREA_SLIDE].get()),
            ull(s.pv[PV_UNSUPPORTED].get()), ull(s.pv[PV_CUT].get()), ull(s.pv[PV_RENDER_FAILED].get()), s.hold.load(),
            ull(s.pv[PV_VERTS].get()), ull(s.pv[PV_LERPED].get()), us(PV_BUILD_NS), us(PV_GPU_NS), us(PV_MAX_NS)));
}

// The budget covers the group listing alone; the caller has already held back room for the
// counters. As those come first, they are also the members that survive a cut.
void spin_reply(Reply& r, size_t budget) {
    SceneModule& s = sc();
    const Switches& w = s.sw;
    r.i32("on", w.spin_on), r.i32("far", w.spin_far), r.i32("under_skip", w.spin_under);
    r.num("fits", s.spins_ctr[0].get()), r.num("spun", s.spins_ctr[1].get()), r.num("verts", s.spins_ctr[3].get());
    r.num("clipped", s.spins_ctr[4].get()), r.i32("drop", w.spin_drop), r.num("dropped", s.spins_ctr[5].get());
    r.i32("word", w.spin_word), r.num("words", s.spins_ctr[6].get()), r.num("under", s.spins_ctr[8].get());
    r.i32("hold", w.spin_hold), r.num("near", s.spins_ctr[7].get());
    r.add(fmt("\"path\":\"%llu %llu %llu %llu\"", ull(s.spin_path[0].get()), ull(s.spin_path[1].get()),
              ull(s.spin_path[2].get()), ull(s.spin_path[3].get())));
    r.num("groups", s.nspin_pub.load());
    r.i32("rebuild", w.spin_rebuild), r.num("rebuilt", s.spins_ctr[9].get()), r.num("fallback", s.spins_ctr[10].get());
    r.add(fmt("\"turn_deg\":[%.2f,%.2f]", s.turn_deg[0].load(), s.turn_deg[1].load()));
    // The group table is read only if its lock can be had at once. An empty "g" can therefore mean
    // that the table was busy; "groups" above comes from a separately published count and is
    // reported either way.
    List g(budget);
    if (provider_tables_try_lock()) {
        const SpinGroup* groups = nullptr;
        const uint32_t n = spin_groups(&groups);
        int shown = 0;
        // Entries without an id are passed over and do not count towards the limit of 11, so gaps
        // in the table do not shorten the listing.
        for (uint32_t i = 0; i < n && shown < 11; ++i) {
            const SpinGroup& e = groups[i];
            if (!e.id) continue;
            ++shown;
            // theta is kept in radians; 57.29578 is 180 divided by pi, so 0.1 is printed as 5.7
            // degrees.
            g.push(fmt("\"%08X f%.0f,%.0f n%u/%u th%.1f e%.2f/%.2f r%.0f ok%d%s\"", uint32_t(e.id), e.scale_x,
                       e.scale_y, e.n, e.tried, e.theta * 57.29578, e.err, e.emax, e.spread, e.state,
                       e.dropped ? " near" : ""));
        }
        provider_tables_unlock();
    }
    r.add("\"g\":[" + g.text + "]");
}

// The records the presenting thread writes are read only while no in-between frame is being built.
struct TablesHeld {
    // The lock is tried, not waited for, so a debug command does not stall behind the frame being
    // built. Users must test "held" before touching the tables. Keep this object a plain local: a
    // copy would carry held == true and unlock a second time.
    bool held = provider_tables_try_lock();
    ~TablesHeld() {
        if (held) provider_tables_unlock();
    }
};

// Both callers hold the tables when they call this, and a new caller must too, because worst and
// lines are plain values and not counters. Setting lines to 0 is enough to drop the stored texts,
// as readers stop at that count.
void stretch_clear() {
    Stretch& st = sc().str;
    st.tris.clear(), st.stretched.clear();
    for (Ctr& c : st.how) c.clear();
    st.worst = 0, st.lines = 0;
}

// Reports and then starts over, so each reply covers the time since the last one that got the
// tables. If they are busy, the counters are still shown, worst reads 0.0, the list is empty and
// nothing is cleared.
void str_reply(Reply& r, size_t budget) {
    SceneModule& s = sc();
    Stretch& st = s.str;
    TablesHeld t;
    r.i32("on", s.sw.str_on), r.num("tris", st.tris.get()), r.num("stretched", st.stretched.get());
    r.add(fmt("\"worst\":%.1f", double(t.held ? st.worst : 0.0f)));
    // Buckets in the order L, T, A, P, S, H, X, D, R.
    r.add(fmt("\"how\":\"L%llu T%llu A%llu P%llu D%llu R%llu\"", ull(st.how[0].get()), ull(st.how[1].get()),
              ull(st.how[2].get()), ull(st.how[3].get()), ull(st.how[7].get()), ull(st.how[8].get())));
    List l(budget);
    // The stored texts are quoted as they are, so whatever fills them must leave out quotes and
    // backslashes or the reply will not parse.
    for (int i = 0; t.held && i < st.lines && i < 8; ++i) l.push(fmt("\"%s\"", st.text[i]));
    r.add("\"e\":[" + l.text + "]");
    // Has to stay last and under the same hold: the listing above copies the texts, and clearing
    // before that would leave it empty.
    if (t.held) stretch_clear();
}

// Shows the hits held at this moment and clears nothing. With the tables busy both total and list
// come out empty, which looks the same as no hits.
void probe_reply(Reply& r, size_t budget) {
    SceneModule& s = sc();
    TablesHeld t;
    r.i32("total", t.held ? s.hit.hits : 0);
    List l(budget);
    for (int i = 0; t.held && i < s.hit.lines && i < 12; ++i) l.push(fmt("\"%s\"", s.hit.text[i]));
    r.add("\"hits\":[" + l.text + "]");
}

// Each entry is a small array, four corner numbers and then one string with the attributes, so a
// tool can read the rectangle without parsing the text.
void dark_reply(Reply& r, size_t budget) {
    SceneModule& s = sc();
    TablesHeld t;
    List l(budget);
    for (uint32_t i = 0; t.held && i < s.ndark && i < 8; ++i) {
        const DarkRect& d = s.dark[i];
        l.push(fmt("[%d,%d,%d,%d,\"band%d proj%d tex%d semi%d fill%d rgb%06X\"]", d.x0, d.y0, d.x1, d.y1, d.band,
                   d.proj, d.tex, d.semi, d.fill, d.rgb));
    }
    r.add("\"dark\":[" + l.text + "]");
}

// Lists triangles of the older frame from dying_list, each with the place in the newer frame it is
// anchored to. It needs both frames for the entries, but the counts are reported even when one is
// absent.
void sdie_reply(Reply& r, size_t budget) {
    const SceneFrame* nw = ready(0);
    const SceneFrame* od = ready(1);
    TablesHeld t;
    const Anchored* list = nullptr;
    const uint32_t n = t.held ? dying_list(&list) : 0;
    r.num("n", n), r.num("old_n", od ? od->prim_count : 0), r.num("new_n", nw ? nw->prim_count : 0);
    r.num("main", nw ? nw->main_list : 0);
    List l(budget);
    for (uint32_t i = 0; od && nw && i < n; ++i) {
        const Anchored& e = list[i];
        // The list is kept apart from the frames fetched above, so an index is checked against
        // this older frame before it is used to read a triangle.
        if (e.old_index >= od->prim_count) continue;
        std::string next;
        // Names up to three newer triangles from the anchor on, ending at the last one: anchor 10
        // in a frame of 12 gives " 10 11". An anchor past the end gives an empty run.
        for (uint32_t j = e.anchor; j < nw->prim_count && j < e.anchor + 3; ++j) next += fmt(" %u", j);
        if (!l.push(fmt("\"i%u a%u %s next%s\"", e.old_index, e.anchor, tri_coords(od->prims[e.old_index]).c_str(),
                        next.c_str())))
            break;
    }
    r.add("\"d\":[" + l.text + "]");
}

// Triangles of the newer frame inside the box, with where the in-between frame takes each vertex from.
void box_reply(Reply& r, const char* rest, size_t budget, bool* empty) {
    // The four arguments are taken as left, top, right and bottom. Testing the last word is enough
    // to know that all four were given, because word() returns empty from the first missing one
    // on.
    const char* t = rest;
    const std::string a = word(t), b = word(t), c = word(t), d = word(t);
    const SceneFrame* nw = ready(0);
    const SceneFrame* od = ready(1);
    if (d.empty() || !nw || !od) {
        *empty = true;
        return;
    }
    // atoi turns text that is not a number into 0. The corners are not put in order, so a box with
    // left greater than right matches nothing.
    const int32_t x0 = std::atoi(a.c_str()), y0 = std::atoi(b.c_str()), x1 = std::atoi(c.c_str()),
                  y1 = std::atoi(d.c_str());
    TablesHeld held;
    List l(budget);
    // old_vertex() below looks things up in the older frame, so otri_build() runs on that frame
    // first. Both happen only with the tables held; when they are busy, the reply is an empty
    // "box".
    if (held.held) otri_build(*od);
    for (uint32_t i = 0; held.held && i < nw->prim_count; ++i) {
        const ScenePrim& p = nw->prims[i];
        bool in = true;
        for (int k = 0; k < 3; ++k) {
            // The box is compared with coordinates that include the drawing offset, whereas w[] in
            // the output shows them without it. A vertex at x 100 with offset 8 is tested as 108
            // and printed as 100. All three vertices must lie inside; the edges count as inside.
            const int32_t x = p.x[k] + p.ofs_x, y = p.y[k] + p.ofs_y;
            if (x < x0 || x > x1 || y < y0 || y > y1) in = false;
        }
        if (!in) continue;
        char tag[3];
        float g[3][2], o[3][2], pz[3];
        for (int k = 0; k < 3; ++k) {
            // The projected position is pos x and y divided by pos z; a z of 0 is replaced by 1 so
            // that the division stays finite.
            const float w = p.pos[k][2] != 0 ? p.pos[k][2] : 1.0f;
            g[k][0] = p.posed_mask >> k & 1 ? p.pos[k][0] / w : p.x[k],
            g[k][1] = p.posed_mask >> k & 1 ? p.pos[k][1] / w : p.y[k];
            float old[3] = {0, 0, 0};
            // 'S' marks a vertex without a projection and 'P' one that has a projection but no key
            // to look up; any other letter is the answer of old_vertex(). The shift binds tighter
            // than the &, so a posed_mask of 5 means vertices 0 and 2.
            tag[k] = !(p.posed_mask >> k & 1) ? 'S'
                : p.vertex_key[k] ? old_vertex(*od, *nw, p, p.vertex_key[k], p.pos[k], p.hold_mask >> k & 1, old)
                                  : 'P';
            // Only these three answers are taken to have filled "old". For the rest the current
            // position is repeated under old[] and pz is 0, so equal g and old values there do not
            // show that the vertex stood still.
            const bool found = tag[k] == 'L' || tag[k] == 'D' || tag[k] == 'R';
            o[k][0] = found && old[2] != 0 ? old[0] / old[2] : g[k][0];
            o[k][1] = found && old[2] != 0 ? old[1] / old[2] : g[k][1];
            pz[k] = found ? old[2] : 0;
        }
        const auto dd = [](float v) { return double(v); };
        if (!l.push(
                fmt("\"i%u pkt%u z%u tp%03X %c%c%c aff%u far%u w[%d,%d %d,%d %d,%d] g[%.2f,%.2f %.2f,%.2f %.2f,%.2f] "
                    "old[%.2f,%.2f %.2f,%.2f %.2f,%.2f] pz %.0f %.0f %.0f\"",
                    i, p.packet, p.degenerate, p.tpage, tag[0], tag[1], tag[2], p.any_hold, p.near_mask, p.x[0], p.y[0],
                    p.x[1], p.y[1], p.x[2], p.y[2], dd(g[0][0]), dd(g[0][1]), dd(g[1][0]), dd(g[1][1]), dd(g[2][0]),
                    dd(g[2][1]), dd(o[0][0]), dd(o[0][1]), dd(o[1][0]), dd(o[1][1]), dd(o[2][0]), dd(o[2][1]),
                    dd(pz[0]), dd(pz[1]), dd(pz[2]))))
            break;
    }
    r.add("\"box\":[" + l.text + "]");
}

// Works out on which side of each edge the point lies. Accepting all signs positive or all
// negative makes the winding irrelevant, and zero puts the edges inside. For (0,0) (10,0) (0,10)
// the point (2,2) gives 20, 60, 20 and is in; (8,8) gives 80, -60, 80 and is out. A triangle with
// no area can yield all zeros, which is why "at" skips degenerate ones first.
bool inside(const ScenePrim& p, double x, double y) {
    double e[3];
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        e[k] = double(p.x[j] - p.x[k]) * (y - p.y[k]) - double(p.y[j] - p.y[k]) * (x - p.x[k]);
    }
    return (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0);
}

// Half the cross product of two edges, made positive so that winding does not matter. The halving
// is in integers: legs of 3 and 3 give 4, not 4.5.
int32_t screen_area(const ScenePrim& p) {
    return std::abs((p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - (p.y[1] - p.y[0]) * (p.x[2] - p.x[0])) / 2;
}

// Listings of the newest ready frame's triangles; false when the arguments do not parse.
bool listing_reply(Reply& r, const std::string& cmd, const SceneFrame& f, const char* rest, size_t size) {
    SceneModule& s = sc();
    const char* t = rest;
    const std::string x = word(t), y = word(t);
    // Checked before anything is added to the reply, since the caller turns false into a bare
    // "{}". The remaining listings ignore extra words.
    if ((cmd == "untagged" && x.empty()) || (cmd == "at" && y.empty())) return false;
    // Room held back for the members that accompany each listing and for the closing text. A
    // buffer smaller than this leaves a budget of 0, and so an empty list.
    const size_t margin = cmd == "at" ? 400 : cmd == "rects" ? 300 : 200;
    List l(size > margin ? size - margin : 0);
    const int32_t list = std::atoi(x.c_str());
    const double px = std::atof(x.c_str()), py = std::atof(y.c_str());
    int32_t bt = -1, bb = -1;
    // Gets the rows of the frame's main clip band; "band" below is 1 for triangles clipped to
    // exactly those rows. The -1 start values stand if main_clip() sets nothing.
    main_clip(f, &bt, &bb);
    // Limits the number of entries. For "sprites2" the number is so large that in practice the
    // byte budget ends the listing.
    const int cap = cmd == "big" || cmd == "sprites" ? 24 : cmd == "sprites2" ? 1 << 30 : 40;
    uint32_t semi_n[4][5] = {}, semi_area[4][5] = {};
    int shown = 0;
    for (uint32_t i = 0; i < f.prim_count; ++i) {
        const ScenePrim& p = f.prims[i];
        const uint32_t rgb = p.colour[0] & 0xFFFFFF;
        const int band = p.clip_y0 == bt && p.clip_y1 == bb;
        // The range tests guard the 4 by 5 tables, and a negative blend, meaning not
        // semi-transparent, is left out by them. This sits before the limit check on purpose: the
        // totals cover the whole frame even after the listing has stopped.
        if (p.blend >= 0 && p.blend < 4 && p.kind < 5)
            ++semi_n[p.blend][p.kind], semi_area[p.blend][p.kind] += screen_area(p);
        // Continues where a break might be expected, because the semi-transparency totals above
        // still need the remaining triangles.
        if (shown >= cap || l.full) continue;
        std::string e;
        if (cmd == "untagged") {
            // Despite the name, a triangle is listed as soon as one of its three vertices lacks a
            // key; only those with all three are left out.
            if (p.list != list || (p.vertex_key[0] && p.vertex_key[1] && p.vertex_key[2])) continue;
            e = fmt("\"pkt%u @%08X k%u p%u tex%u semi%d tp%03X clut%u,%u rgb%06X %s uv %u,%u %u,%u %u,%u\"", p.packet,
                    p.packet_addr, p.kind, p.posed_mask, p.tex_kind, p.blend, p.tpage, p.clut_x, p.clut_y, rgb,
                    tri_coords(p).c_str(), p.u[0], p.v[0], p.u[1], p.v[1], p.u[2], p.v[2]);
        } else if (cmd == "at") {
            // The point includes the drawing offset, so the offset is taken off the point instead
            // of being added to three vertices. Triangles drawn to another area than the frame's
            // own are skipped, since the same coordinates mean a different place there.
            if (p.area_x != f.area_x || p.area_y != f.area_y || p.degenerate || !inside(p, px - p.ofs_x, py - p.ofs_y))
                continue;
            e =
                fmt("\"i%u l%u pkt%u k%u p%u tex%u semi%d d%u tp%03X clut%u,%u w%u aff%u far%u nz%.0f band%u "
                    "rgb%06X,%06X,%06X %s\"",
                    i, p.list, p.packet, p.kind, p.posed_mask, p.tex_kind, p.blend, p.depth_mode, p.tpage, p.clut_x,
                    p.clut_y, p.wide, p.any_hold, p.near_mask, double(p.max_m), band, rgb, p.colour[1] & 0xFFFFFF,
                    p.colour[2] & 0xFFFFFF, tri_coords(p).c_str());
        } else if (cmd == "rects") {
            if (p.kind != kKindSprite || p.blend < 0) continue;
            // Bits 7 and 8 of the texture page word hold the PlayStation's texture colour depth;
            // 0x100 shifted right by 7 gives 2.
            e = fmt("\"i%u wid%d dx%d,%d l%u pkt%u tex%u semi%d tp%03X depth%u rgb%06X r%d,%d uv%d,%d ax%d,%d %s\"", i,
                    widened(p, s.dbg_geo[2].load(), s.dbg_geo[3].load()), p.ofs_x, p.ofs_y, p.list, p.packet,
                    p.tex_kind, p.blend, p.tpage, (p.tpage >> 7) & 3, rgb, p.sprite_x, p.sprite_y, p.sprite_tu,
                    p.sprite_tv, p.area_x, p.area_y, tri_coords(p).c_str());
        } else if (cmd == "sprites2") {
            if (p.kind != kKindSprite && p.vertex_class[0] != 4) continue;
            e = fmt("\"i%u @%08X s%u ph%u rgb%06X pair%d %s\"", i, p.packet_addr, p.shape, p.flags_or, rgb,
                    p.flag_mask == 7 ? 1 : 0, tri_coords(p).c_str());
        } else {
            // "big" asks for an area above 9600, so a right triangle of 160 by 120, exactly 9600,
            // is not listed. "sprites" takes semi-transparent sprites, and also triangles with no
            // projected vertex unless they are in list 5.
            const bool want = cmd == "big" ? screen_area(p) > 9600
                                           : (p.kind == kKindSprite && p.blend >= 0) || (!p.posed_mask && p.list != 5);
            if (!want) continue;
            e =
                fmt("\"i%u l%u pkt%u k%u p%u tex%u semi%d d%u tp%03X aff%u far%u sat%u clip%u nz%.0f band%u rgb%06X "
                    "a%d ax%d,%d %s\"",
                    i, p.list, p.packet, p.kind, p.posed_mask, p.tex_kind, p.blend, p.depth_mode, p.tpage, p.any_hold,
                    p.near_mask, p.projected, p.wide, double(p.max_m), band, rgb, screen_area(p), p.area_x, p.area_y,
                    tri_coords(p).c_str());
        }
        // Counts what was really stored, so a refused entry does not use up the limit.
        if (l.push(e)) ++shown;
    }
    if (cmd == "untagged") {
        r.add("\"tris\":[" + l.text + "]");
    } else if (cmd == "at") {
        r.add("\"at\":[" + l.text + "]");
    } else if (cmd == "sprites2") {
        r.num("seq", f.seq.load());
        r.add("\"s\":[" + l.text + "]");
    } else if (cmd == "rects") {
        r.add(fmt("\"area\":[%d,%d]", f.area_x, f.area_y));
        r.add(fmt("\"geo\":[%d,%d,%d,%d,%d,%d]", s.dbg_geo[0].load(), s.dbg_geo[1].load(), s.dbg_geo[2].load(),
                  s.dbg_geo[3].load(), s.dbg_geo[4].load(), s.dbg_geo[5].load()));
        r.add("\"rects\":[" + l.text + "]");
    } else {
        std::string semi;
        // Writes just the combinations that occur, as one text: blend mode, kind, number and
        // summed area. The area is a sum over triangles, so overlapping ones are counted more than
        // once.
        for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 5; ++k)
                if (semi_n[m][k]) semi += fmt("m%d k%d n%u area%u; ", m, k, semi_n[m][k], semi_area[m][k]);
        r.add("\"semi\":\"" + semi + "\"");
        r.num("n", f.prim_count);
        r.add(fmt("\"area\":[%d,%d]", f.area_x, f.area_y));
        r.add("\"big\":[" + l.text + "]");
    }
    return true;
}

// Sets the one flag that matches and stops there; a true result makes the caller answer with
// spin_reply(). The order of the tests does not matter, because sw01() demands the exact name
// before the digit.
bool spin_switch(const char* a) {
    Switches& w = sc().sw;
    return sw01(a, "spinf", w.spin_far) || sw01(a, "spinu", w.spin_under) || sw01(a, "spind", w.spin_drop) ||
        sw01(a, "spinw", w.spin_word) || sw01(a, "spinr", w.spin_rebuild) || sw01(a, "spinh", w.spin_hold) ||
        sw01(a, "spin", w.spin_on);
}

// Reads and then clears, so each reply describes the time since the previous one. Clearing also
// covers the first elements of drawn and skipped, which are not shown.
void gov_reply(Reply& r) {
    SceneModule& s = sc();
    Governor& g = s.gov;
    // Taken once, so the test for zero and the division below work with the same number. A sum of
    // 9,000,000 ns over 3 gives 3000 us; with no samples the mean is 0.
    const uint64_t n = g.late_count.get();
    r.i32("on", s.sw.gov_on);
    r.add(fmt("\"drawn\":[%llu,%llu]", ull(g.drawn[1].get()), ull(g.drawn[2].get())));
    r.add(fmt("\"skipped\":[%llu,%llu]", ull(g.skipped[1].get()), ull(g.skipped[2].get())));
    r.num("held", g.held.get());
    r.num("late_mean_us", n ? g.late_sum.get() / n / 1000 : 0);
    r.num("late_max_us", g.late_max.get() / 1000);
    r.num("forgiven", g.forgiven.get()), r.num("restores", g.restores.get());
    for (Ctr* c : {&g.drawn[0], &g.drawn[1], &g.drawn[2], &g.skipped[0], &g.skipped[1], &g.skipped[2], &g.held,
                   &g.late_sum, &g.late_max, &g.late_count, &g.forgiven, &g.restores})
        c->clear();
}

void lists_reply(Reply& r, size_t budget) {
    // The caller has already seen a ready frame, but this is a second lookup and can come back
    // empty, hence the checks on f further down.
    const SceneFrame* f = ready(0);
    r.add(fmt("\"area\":[%d,%d]", f ? f->area_x : 0, f ? f->area_y : 0));
    List l(budget);
    for (int li = 0; f && li < 12; ++li) {
        // c[0] counts all triangles of the list, c[1] to c[4] the kinds of the same number, and
        // c[5] to c[7] those with all, some or no vertices projected. The last three add up to
        // c[0]; the kinds need not, since kind 0 or above 4 counts in the total alone.
        uint32_t c[12] = {};
        for (uint32_t i = 0; i < f->prim_count; ++i) {
            const ScenePrim& p = f->prims[i];
            if (p.list != li) continue;
            ++c[0];
            if (p.kind >= 1 && p.kind <= 4) ++c[p.kind];
            if (p.posed_mask == 7) ++c[5];
            else if (p.posed_mask) ++c[6];
            else ++c[7];
            if (p.vertex_key[0] || p.vertex_key[1] || p.vertex_key[2]) ++c[8];
            if (p.tex_kind) ++c[9];
            if (p.blend >= 0) ++c[10];
            if (p.area_x != f->area_x || p.area_y != f->area_y) ++c[11];
        }
        if (!c[0]) continue;
        // The area printed with each list is the frame's own, the same in every entry;
        // "other_area" tells how many triangles differ from it.
        l.push(
            fmt("{\"l\":%d,\"n\":%u,\"poly\":%u,\"rect\":%u,\"line\":%u,\"fill\":%u,\"p7\":%u,\"ppart\":%u,\"p0\":%u,"
                "\"tok\":%u,\"tex\":%u,\"semi\":%u,\"other_area\":%u,\"area\":[%d,%d]}",
                li, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], f->area_x, f->area_y));
    }
    r.add("\"lists\":[" + l.text + "]");
}

// Writes the reply, cutting whole members so the text stays valid JSON.
int32_t finish(const Reply& r, char* out, int32_t size, bool bare_empty) {
    // Tries the complete text first and builds a shortened one only if that does not fit. The
    // return value is the length written without its terminator, not the length the full reply
    // would have needed.
    std::string full;
    if (bare_empty) {
        full = "{}";
    } else {
        full = "{";
        for (size_t i = 0; i < r.members.size(); ++i) full += (i ? "," : "") + r.members[i];
        full += "}";
    }
    char scratch[1];
    char* dst = out && size > 0 ? out : scratch;
    // A null buffer or a size of 0 or less gives a capacity of 0. Then nothing is copied and the
    // result is 0; scratch just gives dst something valid to point at.
    const size_t cap = out && size > 0 ? size_t(size) : 0;
    // Strictly less, so the terminator has its byte: a reply of 99 characters needs a buffer of
    // 100.
    if (full.size() < cap) {
        std::memcpy(dst, full.c_str(), full.size() + 1);
        return int32_t(full.size());
    }
    std::string cut = "{";
    const std::string tail = std::string(r.members.empty() ? "" : ",") + "\"truncated\":true}";
    bool first = true;
    for (const std::string& m : r.members) {
        // Adds up the text so far, a comma, the member and the closing part, and must stay below
        // the capacity to leave room for the terminator. It stops at the first member that does
        // not fit instead of trying later, shorter ones, so the result is a prefix of the full
        // reply.
        if (cut.size() + 1 + m.size() + tail.size() >= cap) break;
        cut += (first ? "" : ",") + m;
        first = false;
    }
    cut += first ? "\"truncated\":true}" : ",\"truncated\":true}";
    // Even with no member kept, the text {"truncated":true} takes 18 characters and so needs 19
    // bytes. Below that the reply becomes "{}", which needs 3, and in a buffer of 1 or 2 bytes an
    // empty string.
    if (cut.size() >= cap) cut = cap > 2 ? "{}" : "";
    if (cap) {
        std::memcpy(dst, cut.c_str(), std::min(cut.size() + 1, cap));
        dst[cap - 1] = 0;
    }
    return int32_t(cut.size());
}

}  // namespace

extern "C" {

// The text is copied, so the caller may free its own afterwards. Null and the empty string both go
// back to the current directory.
void kw1_scene_set_diag_dir(const char* dir) { s_diag_dir = dir && *dir ? dir : "."; }

int32_t kw1_scene_command(const char* args, char* out, int32_t out_size) {
    SceneModule& s = sc();
    Switches& w = s.sw;
    const char* a = args ? args : "";
    while (*a == ' ') ++a;
    // What a listing may use, with 200 bytes kept for the members around it. The comparison comes
    // before the subtraction so that a small or negative size gives 0 instead of wrapping to a
    // huge number.
    const size_t budget = out_size > 200 ? size_t(out_size) - 200 : 0;
    Reply r;
    bool empty = false;
    // Switch forms first; most then fall through to the status reply.
    const bool sprite_switch = sw01(a, "sp", w.sprite_on) || sw01(a, "ps", w.ps_on);
    if (!sprite_switch) {
        // Runs at most up to the first match and gives no answer itself. The result is visible in
        // the flag alone; the chain of commands below then picks the reply, so "r1" ends in
        // status().
        sw01(a, "gr", w.gpu_render_on) || sw01(a, "gov", w.gov_on) || sw01(a, "rd", w.render_decline) ||
            sw01(a, "r", w.render_on) || sw01(a, "w", w.walk_on) || sw01(a, "f", w.field_on) ||
            sw01(a, "p", w.pair_on) || sw01(a, "lc", w.late_check) || sw01(a, "c", w.retarget_on);
    }
    // word() moves the pointer it is given, so it works on a copy and "a" stays at the start of
    // the command for the later sw01() tests. Leading spaces are already gone, which makes a +
    // cmd.size() the exact start of the arguments.
    const std::string cmd = [&] {
        const char* t = a;
        return word(t);
    }();
    const char* rest = a + cmd.size();
    if (cmd == "gov") {
        gov_reply(r);
    } else if (cmd == "shape") {
        r.num("shape_rejects", s.shape_rejects.get());
    } else if (cmd == "bg") {
        r.num("bg_marked", s.bg_marked.get());
        r.i32("on", background_mark_enabled());
    } else if (cmd == "reset") {
        for (Ctr& c : s.pv) c.clear();
        // Just the refused snapshots are cleared from this group, so "frames" and "sealed" in the
        // status reply keep running. "skipped" beside them starts over, because it is one of the
        // s.pv counters cleared above.
        s.cap[2].clear();
        for (Ctr& c : s.walk) c.clear();
        for (Ctr& c : s.tag) c.clear();
        for (Ctr& c : s.fade) c.clear();
        for (Ctr& c : s.tm) c.clear();
        status(r);
    } else if (cmd == "post") {
        const char* k[7] = {"lists", "tris", "late", "ended", "full", "busy", "prefilled"};
        // Place 5, "busy", is taken from the provider's counters; the other names line up with the
        // postc entry of the same index.
        for (int i = 0; i < 7; ++i) r.num(k[i], i == 5 ? s.pv[PV_BUSY].get() : s.postc[i].get());
        r.num("swapped", 0);
    } else if (cmd == "ev") {
        std::string ev;
        const uint32_t n = s.nev.load();
        // nev counts every event, while the ring keeps the last kEvents: at kEvents + 3 the walk
        // starts with event 3. It goes from old to new, so when the budget runs out it is the
        // newest events that are missing.
        const uint32_t first = n > kEvents ? n - kEvents : 0;
        for (uint32_t i = first; i < n && ev.size() + 40 < budget; ++i) {
            const SceneEvent& e = s.ev[i % kEvents];
            ev += fmt("%llu%c%X,%X ", ull(e.presents), e.kind ? e.kind : '?', e.a, e.b);
        }
        r.add("\"ev\":\"" + ev + "\"");
    } else if (cmd == "ph") {
        const uint64_t n = s.ph_n.get();
        // A mean in whole microseconds from a sum in nanoseconds; with nothing counted it is 0,
        // not a division by zero.
        const auto mean_us = [&](const Ctr& c, uint64_t d) { return ull(d ? c.get() / d / 1000 : 0); };
        r.num("n", n), r.num("late", s.ph_late.get()), r.num("gone", s.ph_gone.get()), r.num("scan", s.ph_scan.get());
        r.add(fmt("\"kind\":[%llu,%llu,%llu,%llu,%llu]", ull(s.ph_kind[0].get()), ull(s.ph_kind[1].get()),
                  ull(s.ph_kind[2].get()), ull(s.ph_kind[3].get()), ull(s.ph_kind[4].get())));
        r.add(fmt("\"prov\":[%llu,%llu]", mean_us(s.pv[PV_TIME_SUM], s.pv[PV_TIME_COUNT].get()),
                  ull(s.pv[PV_TIME_MAX].get() / 1000)));
        r.add(fmt("\"gap\":[%llu,%llu,%llu]", mean_us(s.gap_sum[0], s.gap_n[0].get()),
                  mean_us(s.gap_sum[1], s.gap_n[1].get()), mean_us(s.gap_sum[2], s.gap_n[2].get())));
        r.num("late_checked", s.late_checked.get()), r.num("late_differ", s.late_differ.get());
        std::string us;
        for (int i = 0; i < 10; ++i) us += fmt("%s%llu", i ? "," : "", mean_us(s.ph[i], n));
        r.add("\"us\":[" + us + "]");
        // Clears the stage times, kinds and late checks for the next interval. The sums behind
        // "prov" and "gap" are left alone, so those two cover a longer span than the rest of this
        // reply.
        for (Ctr& c : s.ph) c.clear();
        for (Ctr& c : s.ph_kind) c.clear();
        for (Ctr* c : {&s.ph_n, &s.ph_late, &s.ph_gone, &s.ph_scan, &s.late_checked, &s.late_differ}) c->clear();
    } else if (cmd == "pairs") {
        r.i32("on", w.ps_on);
        const char* names[8] = {"world", "char", "object", "sprite", "subdiv", "untagged", "scene2d", "hud"};
        for (int i = 0; i < 8; ++i)
            r.add(fmt("\"%s\":[%llu,%llu,%llu]", names[i], ull(s.ps[i][0].get()), ull(s.ps[i][1].get()),
                      ull(s.ps[i][2].get())));
        // Clearing after the reply is built makes each "pairs" call cover the time since the last.
        for (auto& row : s.ps)
            for (Ctr& c : row) c.clear();
    } else if (cmd == "timing") {
        // Nothing is cleared here. "reset" clears s.tm, from which "lists" is taken, but not the
        // hold, lead and k tables, so after a reset these parts cover different spans.
        std::string h, l;
        for (int i = 0; i < 10; ++i) h += fmt("%s%llu", i ? "," : "", ull(s.tm_hold[i].get()));
        for (int i = 0; i < 10; ++i) l += fmt("%s%llu", i ? "," : "", ull(s.tm_lead[i].get()));
        std::string lists, k;
        for (int i = 0; i < 8; ++i) lists += fmt("%s%llu", i ? "," : "", ull(s.tm[20 + i].get()));
        for (int i = 0; i < 5; ++i)
            k += fmt("%s[%llu,%llu,%llu,%llu]", i ? "," : "", ull(s.tm_k[i][0].get()), ull(s.tm_k[i][1].get()),
                     ull(s.tm_k[i][2].get()), ull(s.tm_k[i][3].get()));
        r.add("\"hold\":[" + h + "]"), r.add("\"lead\":[" + l + "]"), r.add("\"lists\":[" + lists + "]");
        r.add("\"k\":[" + k + "]");
        r.num("miss", s.tm_miss.get()), r.i32("hold_now", s.hold.load()), r.num("halves_rebound", 0);
        r.num("halves_moved", s.halves_moved.get());
    } else if (cmd == "lists") {
        if (!ready(0)) empty = true;
        else lists_reply(r, budget);
    } else if (cmd == "untagged" || cmd == "at" || cmd == "rects" || cmd == "big" || cmd == "sprites" ||
               cmd == "sprites2") {
        // These two listings also change state: "sprites" sets the flag and "big" clears it, even
        // when no frame is ready to list. The flag keeps its value after the reply.
        if (cmd == "big" || cmd == "sprites") w.big_sprites = cmd == "sprites" ? 1 : 0;
        const SceneFrame* f = ready(0);
        // Passes the whole buffer size, since listing_reply() takes off a margin of its own for
        // each command.
        if (!f || !listing_reply(r, cmd, *f, rest, size_t(out_size))) empty = true;
    } else if (cmd == "box") {
        box_reply(r, rest, out_size > 500 ? size_t(out_size) - 500 : 0, &empty);
    } else if (cmd == "fade0" || cmd == "fade1" || cmd == "fade") {
        // The comparison above admits just "fade0" and "fade1" here, so the character at index 4
        // is the digit. Plain "fade" reports and changes nothing.
        if (cmd != "fade") w.fade_dbg = cmd[4] - '0';
        r.i32("option", w.fades), r.i32("forced", w.fade_dbg), r.i32("on", smooth_fades_on() ? 1 : 0);
        r.num("overlays", s.fade[0].get()), r.num("blended", s.fade[1].get()), r.num("unpaired", s.fade[2].get());
        r.num("held", s.fade[3].get());
        r.add(fmt("\"last\":\"%06X->%06X\"", s.fade_last[0].load(), s.fade_last[1].load()));
    } else if (sw01(a, "mark", w.mark)) {
        r.i32("mark", w.mark);
    } else if (cmd == "u0" || cmd == "u1" || cmd == "under") {
        if (cmd != "under") w.under_on = cmd[1] - '0';
        r.i32("under", w.under_on), r.num("frames", s.under[0].get()), r.num("tris", s.under[1].get());
        r.num("no_map", s.under[2].get());
    } else if (sw01(a, "ap", w.aff_persp)) {
        r.i32("ap", w.aff_persp);
    } else if (cmd == "sdie") {
        sdie_reply(r, budget);
    } else if (cmd == "spr" || sprite_switch) {
        r.i32("on", w.sprite_on);
        const char* k[8] = {"sorts", "born", "quads", "bound", "no_proj", "full", "faded", "died"};
        for (int i = 0; i < 8; ++i) r.num(k[i], s.sprs[i].get());
    } else if (cmd == "lc") {
        r.num("moved", 0);
    } else if (sw01(a, "str", w.str_on)) {
        TablesHeld t;
        // Switching in either direction starts the figures afresh, so they do not mix two
        // settings. If the tables are busy, the switch still takes effect and the old figures
        // remain.
        if (t.held) stretch_clear();
        r.i32("str", w.str_on);
    } else if (cmd == "str") {
        str_reply(r, out_size > 220 ? size_t(out_size) - 220 : 0);
    } else if (sw01(a, "hl", w.hl)) {
        r.i32("hl", w.hl);
    } else if (cmd == "g0" || cmd == "g1" || cmd == "gone") {
        if (cmd != "gone") w.gone_on = cmd[1] - '0';
        r.i32("on", w.gone_on);
        const char* k[7] = {"frames", "tris", "drawn", "turned", "no_anchor", "no_vertex", "culled_new"};
        for (int i = 0; i < 7; ++i) r.num(k[i], s.gn[i].get());
        r.num("last", s.ngone.load());
    } else if (cmd == "spindump" || cmd == "spinwatch") {
        const char* t = rest;
        const std::string g = word(t), path = word(t);
        char* end = nullptr;
        const unsigned long id = std::strtoul(g.c_str(), &end, 16);
        // The group id must be hexadecimal to its last character. An empty word needs its own
        // test, because strtoul then also stops at a terminator and would pass for a valid 0.
        if (g.empty() || *end || path.empty() || !bare_name(path.c_str())) {
            empty = true;
        } else if (cmd == "spinwatch") {
            // The path is written under its lock, and the group id is stored after it, so code
            // that sees the new id finds the matching path already in place.
            std::lock_guard<std::mutex> l(s.paths);
            std::snprintf(s.watch_path, sizeof s.watch_path, "%s/%s", s_diag_dir.c_str(), path.c_str());
            s.watch_grp.store(int32_t(id));
            r.add(fmt("\"armed\":\"%08X\"", uint32_t(id)));
        } else {
            // The triangles come from the older frame of the pair, and the dump is refused unless
            // the newer one is ready as well.
            const SceneFrame* f = ready(1);
            if (!f || !ready(0)) {
                empty = true;
            } else {
                const std::string full = s_diag_dir + "/" + path;
                // The "x" makes fopen fail if the file exists, so an earlier dump is not
                // overwritten; the reply is then "error":"open" and a new name is needed.
                std::FILE* fp = std::fopen(full.c_str(), "wx");
                if (!fp) {
                    r.add("\"error\":\"open\"");
                } else {
                    int n = 0;
                    for (uint32_t i = 0; i < f->prim_count; ++i) {
                        const ScenePrim& p = f->prims[i];
                        if (p.object != uint32_t(id)) continue;
                        ++n;
                        std::fprintf(fp,
                                     "tri %u tex %u pkt %u proj %u zero %u tp %03X rgb %06X far %u gpuclip %u "
                                     "sat %u nz %.1f source %u\n",
                                     i, p.tex_kind, p.packet, p.posed_mask, p.degenerate, p.tpage,
                                     p.colour[0] & 0xFFFFFF, p.near_mask, p.wide, p.projected, double(p.max_m),
                                     p.sub_source);
                        for (int k = 0; k < 3; ++k)
                            std::fprintf(fp, "  v %016llX %c old %.3f %.3f %.3f new %.3f %.3f %.3f\n",
                                         ull(p.vertex_key[k]), p.vertex_key[k] ? 'k' : '-', double(p.pos[k][0]),
                                         double(p.pos[k][1]), double(p.pos[k][2]), double(p.pos[k][0]),
                                         double(p.pos[k][1]), double(p.pos[k][2]));
                    }
                    std::fclose(fp);
                    r.num("seq", f->seq.load());
                    r.i32("tris", n);
                }
            }
        }
    } else if (spin_switch(a) || cmd == "spin") {
        spin_reply(r, out_size > 300 ? size_t(out_size) - 300 : 0);
    } else if (cmd == "pv") {
        // Each name is paired with its counter index, so lines can be added or moved without
        // keeping two tables in step. A new counter in nanoseconds must also be added to the test
        // below, or it will be shown unconverted.
        const std::pair<const char*, int> k[] = {{"calls", PV_CALLS},
                                                 {"repeated", PV_REPEATED},
                                                 {"rendered", PV_RENDERED},
                                                 {"cut", PV_CUT},
                                                 {"handoff_cuts", PV_HANDOFF_CUTS},
                                                 {"render_failed", PV_RENDER_FAILED},
                                                 {"screen2d", PV_SCREEN2D},
                                                 {"build_us", PV_BUILD_NS},
                                                 {"gpu_us", PV_GPU_NS},
                                                 {"max_us", PV_MAX_NS},
                                                 {"depth", PV_DEPTH},
                                                 {"wrong_area", PV_WRONG_AREA},
                                                 {"area_slide", PV_AREA_SLIDE},
                                                 {"area_slide_drawn", PV_AREA_SLIDE_DRAWN},
                                                 {"slide_bands", PV_SLIDE_BANDS},
                                                 {"unsupported", PV_UNSUPPORTED}};
        for (const auto& e : k) {
            const bool ns = e.second == PV_BUILD_NS || e.second == PV_GPU_NS || e.second == PV_MAX_NS;
            r.num(e.first, ns ? s.pv[e.second].get() / 1000 : s.pv[e.second].get());
        }
        // What keeps in-betweens away, first things first: no package activated the plugin (then
        // KW1_60FPS is never read), its switch is off, or without the precision shadow no vertex
        // carries a projection and every repeat is declined as screen2d.
        if (!w.activated) r.add("\"needs\":\"kw1.scene: no mod package lists the plugin\"");
        else if (!w.on) r.add("\"needs\":\"frame_rate smooth or KW1_60FPS=1\"");
        else if (!pgxp_enabled()) r.add("\"needs\":\"precision_geometry\"");
    } else if (cmd == "how") {
        const char* k = "LTAPSHXDR";
        // The letter's position in k is the counter's index, so the two orders must stay the same.
        // Every counter is cleared once read, making each reply cover the time since the last.
        for (int i = 0; i < 9; ++i) {
            const char key[2] = {k[i], 0};
            r.num(key, s.how[i].get());
            s.how[i].clear();
        }
    } else if (sw01(a, "n", w.native_on)) {
        r.i32("native", w.native_on);
    } else if (cmd == "alpha") {
        const char* t = rest;
        const std::string v = word(t);
        char* end = nullptr;
        const double x = std::strtod(v.c_str(), &end);
        // Text that is not wholly a finite number leaves the setting as it was, and the reply
        // shows the value in force. All negative numbers are stored as -1, so "alpha -3" answers
        // -1.000 and "alpha 0.5" answers 0.500. There is no upper limit.
        if (!v.empty() && !*end && std::isfinite(x)) s.sw.alpha_override.store(x < 0 ? -1.0 : x);
        r.add(fmt("\"alpha\":%.3f", s.sw.alpha_override.load()));
    } else if (cmd == "copies") {
        r.num("overwritten", s.vret[0].get()), r.num("retargeted", s.vret[1].get()), r.num("kept", s.vret[2].get());
        List l(out_size > 96 ? size_t(out_size) - 96 : 0);
        for (uint32_t i = 0; i < s.nvcopy_last; ++i) {
            const SceneVramCopy& c = s.vcopy_last[i];
            if (!l.push(fmt("\"l%u p%u tri%u %d,%d>%d,%d %dx%d\"", c.list, c.packet, c.prim_index, c.src_x, c.src_y,
                            c.dst_x, c.dst_y, c.w, c.h)))
                break;
        }
        r.add("\"copies\":[" + l.text + "]");
    } else if (cmd == "dump") {
        const char* t = rest;
        const std::string path = word(t), n = word(t);
        char* end = nullptr;
        const long count = std::strtol(n.c_str(), &end, 10);
        // A missing or bad argument is the way to stop: plain "dump" sets the remaining count to 0
        // and ends a dump in progress.
        if (path.empty() || n.empty() || *end || count < 0 || !bare_name(path.c_str())) {
            s.dump_left.store(0);
        } else {
            std::lock_guard<std::mutex> l(s.paths);
            std::snprintf(s.dump_path, sizeof s.dump_path, "%s/%s", s_diag_dir.c_str(), path.c_str());
            // Stored after the path is complete, because a count above 0 is what starts the dump.
            // "dump x 5000" is held to 1000.
            s.dump_left.store(int32_t(count > 1000 ? 1000 : count));
        }
        s.dump_n.store(0);
        r.i32("dump", s.dump_left.load());
    } else if (cmd == "probe") {
        const char* t = rest;
        const std::string x = word(t), y = word(t);
        char* ex = nullptr;
        char* ey = nullptr;
        const long px = std::strtol(x.c_str(), &ex, 10), py = std::strtol(y.c_str(), &ey, 10);
        // Both numbers must parse completely, or both coordinates become -1; "probe" without
        // arguments thus unsets the point and still lists the hits recorded so far.
        const bool ok = !x.empty() && !y.empty() && !*ex && !*ey;
        w.probe_x = ok ? int32_t(px) : -1, w.probe_y = ok ? int32_t(py) : -1;
        probe_reply(r, out_size > 120 ? size_t(out_size) - 120 : 0);
    } else if (cmd == "dark") {
        dark_reply(r, out_size > 160 ? size_t(out_size) - 160 : 0);
    } else {
        // Also the answer to an empty or unknown command, so a mistyped name shows the status
        // instead of an error.
        status(r);
    }
    return finish(r, out, out_size, empty);
}

}  // extern "C"
