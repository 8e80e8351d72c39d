// The presentation scene library: posed meshes recorded per frame, blended
// between two frames at a phase, and clipped into the presentation GPU's
// triangle records. A caller keeps two scenes and alternates them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "present/scene/presentation.h"
#include "present/scene/presentation_internal.h"

using namespace pres;

// Records item meshes, their resources and a view into one scene per frame, then turns sealed
// scenes into camera-space samples and clipped triangles. A frame runs begin, then resources, then
// the items that index them, then seal; sampling and the resource and vertex queries give nothing
// for an unsealed scene. A bad argument marks the frame failed until the next begin. Sampling
// walks the current scene and looks up each item's partner in the previous one by key through an
// open-addressed hash. A draw owns the sample and triangle buffers and exposes its triangles after
// a complete build.
struct PresentationScene {
    struct Item {
        // The key is nonzero and unique within a frame; the two mesh values must match across
        // frames before vertices are blended.
        uint64_t key, mesh_a, mesh_b;
        PresentationPose pose;
        // The item owns the range first to first + count in verts, and resource is an index into
        // resources.
        uint32_t first, count, resource, flags;
    };
    struct Resource {
        uint64_t offset, size;
    };
    uint32_t item_cap, vertex_cap, resource_cap;
    uint64_t byte_cap;
    std::vector<Item> items;
    std::vector<PresentationVertex> verts;
    std::vector<Resource> resources;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> hash;  // item index + 1, 0 empty
    uint64_t key = 0, time = 0;
    PresentationView view{};
    // Begin clears sealed and failed, and seal refuses a failed frame, so a sealed scene is
    // complete.
    bool begun = false, sealed = false, failed = false;
};

// Both buffers are sized once at creation; count is the number of finished triangles, and ready
// stays false until a whole build succeeds.
struct PresentationDraw {
    std::vector<PresentationSample> samples;
    std::vector<PgpuTriangle> tris;
    uint32_t sample_cap, tri_cap, count = 0;
    bool ready = false;
};

namespace {

// The table index comes from the low bits, so the shifts fold the high half of the key into them.
uint64_t hash_first(uint64_t key) {
    uint64_t h = (key ^ (key >> 33)) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

// The item index for key, or -1.
int64_t find(const PresentationScene* s, uint64_t key) {
    const uint64_t mask = s->hash.size() - 1;
    // Linear probing ends because the table has at least twice as many slots as items, so an empty
    // slot exists.
    for (uint64_t i = hash_first(key) & mask;; i = (i + 1) & mask) {
        const uint32_t slot = s->hash[i];
        if (!slot) return -1;
        if (s->items[slot - 1].key == key) return int64_t(slot) - 1;
    }
}

// The caller has already ruled out a duplicate key and pushed the item; index + 1 is stored
// because 0 marks an empty slot.
void insert(PresentationScene* s, uint64_t key, uint32_t index) {
    const uint64_t mask = s->hash.size() - 1;
    uint64_t i = hash_first(key) & mask;
    while (s->hash[i]) i = (i + 1) & mask;
    s->hash[i] = index + 1;
}

// Appending is refused quietly outside an open frame; a bad argument inside
// one fails the frame.
bool open_frame(const PresentationScene* s) { return s && s->begun && !s->sealed && !s->failed; }

int fail(PresentationScene* s) {
    // The flag is sticky: later appends and the seal return 0 until the next begin.
    s->failed = true;
    return 0;
}

bool view_copy(const PresentationView* in, PresentationView* out) {
    if (!in) return false;
    PresentationView v = *in;
    if (!pose_copy(&in->camera, &v.camera)) return false;
    // The sampler undoes the camera with a translation and a rotation and no scale, so a camera
    // scale other than 1 cannot be honoured.
    if (v.camera.sx != 1 || v.camera.sy != 1 || v.camera.sz != 1) return false;
    const double proj[5] = {v.fx, v.fy, v.cx, v.cy, v.near_z};
    for (double d : proj)
        if (!fin(d)) return false;
    if (!(v.fx > 0) || !(v.fy > 0) || !(v.near_z > 0)) return false;
    if (v.has_matrix > 1) return false;
    // Without a matrix the identity is filled in, so the sampler can multiply by m without testing
    // has_matrix.
    if (v.has_matrix == 0) {
        static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(v.m, kIdentity, sizeof v.m);
    } else if (!view_linear_valid(v.m)) {
        return false;
    }
    *out = v;
    return true;
}

// Blending covers the camera and the matrix but not the projection, so frames whose projection
// differs at all are not mixed.
bool same_projection(const PresentationView& a, const PresentationView& b) {
    return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.near_z == b.near_z;
}

// Mixing scales of opposite sign would pass through zero and flatten the mesh midway. Zero counts
// as positive here.
bool same_sign(double a, double b) { return (a < 0) == (b < 0); }

// A projected corner before the divide: screen x is X / W and screen y is Y / W.
struct ClipVertex {
    double X, Y, W, u, v, c[4];
};

// Signed distance to a clip plane, inside when zero or more: near, left, right, top, bottom.
// Multiplying the viewport edge by W avoids dividing, but equals the screen test only for positive
// W, so the near plane must come first.
double plane(int i, const ClipVertex& p, double near_z, const double* vp) {
    switch (i) {
    case 0: return p.W - near_z;
    case 1: return p.X - vp[0] * p.W;
    case 2: return vp[2] * p.W - p.X;
    case 3: return p.Y - vp[1] * p.W;
    default: return vp[3] * p.W - p.Y;
    }
}

bool intersection(const ClipVertex& a, const ClipVertex& b, double da, double db, bool affine, ClipVertex* out) {
    // Dividing by the larger magnitude keeps the subtraction below from overflowing. For da = 3
    // and db = -1 this gives sa = 1, sb = -1/3 and t = 0.75.
    const double m = std::fmax(std::fabs(da), std::fabs(db));
    if (!(m > 0) || !fin(m)) return false;
    const double sa = da / m, sb = db / m;
    const double t = sa / (sa - sb);
    if (!fin(t)) return false;
    ClipVertex r;
    r.X = a.X + (b.X - a.X) * t;
    r.Y = a.Y + (b.Y - a.Y) * t;
    r.W = a.W + (b.W - a.W) * t;
    if (!fin(r.W) || !(r.W > 0)) return false;
    // t is linear in space, while s is the matching weight along the edge on screen. With a.W = 1,
    // b.W = 3 and t = 0.5, r.W is 2 and s is 0.75. Colours use s; texture coordinates use s when
    // affine and t when perspective-correct.
    const double s = b.W * t / r.W;
    for (int i = 0; i < 4; i++) r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * s;
    const double w = affine ? s : t;
    r.u = a.u + (b.u - a.u) * w;
    r.v = a.v + (b.v - a.v) * w;
    *out = r;
    return true;
}

// A finite double can still be too large for a float, so the test follows the conversion.
bool f32(double v, float* out) {
    const float f = float(v);
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
}

bool emit_vertex(const ClipVertex& c, PgpuVertex* v) {
    v->x = c.X / c.W, v->y = c.Y / c.W, v->q = 1 / c.W;
    if (!fin(v->x) || !fin(v->y) || !fin(v->q)) return false;
    v->z = 0;
    return f32(c.u, &v->u) && f32(c.v, &v->v) && f32(c.c[0], &v->r) && f32(c.c[1], &v->g) && f32(c.c[2], &v->b) &&
        f32(c.c[3], &v->unused);
}

// Returns false at the first bad sample or when room runs out, which can leave some triangles
// counted; the caller resets count. A count of 0 succeeds with no triangles.
bool build_from(PresentationDraw* d, const PresentationSample* s, uint32_t count, const PresentationView* view,
                const double* vp) {
    if (!s || !view || !vp || count % 3 || count > d->sample_cap) return false;
    const double proj[5] = {view->fx, view->fy, view->cx, view->cy, view->near_z};
    for (double x : proj)
        if (!fin(x)) return false;
    if (!(view->fx > 0) || !(view->fy > 0) || !(view->near_z > 0)) return false;
    for (int i = 0; i < 4; i++)
        if (!fin(vp[i])) return false;
    // The viewport is left, top, right, bottom, and an empty or reversed one is refused.
    if (!(vp[0] < vp[2]) || !(vp[1] < vp[3])) return false;
    for (uint32_t t = 0; t < count; t += 3) {
        const PresentationSample* a = s + t;
        ClipVertex poly[2][10];
        int n = 3;
        for (int k = 0; k < 3; k++) {
            const PresentationSample& p = a[k];
            // State is taken from the first corner for the whole triangle, so all three corners
            // must agree on it.
            if (!p.key || p.key != a[0].key || p.resource != a[0].resource || p.flags != a[0].flags || p.flags > 7)
                return false;
            if (!fin(p.x) || !fin(p.y) || !fin(p.z) || !std::isfinite(p.u) || !std::isfinite(p.v)) return false;
            ClipVertex& c = poly[0][k];
            // The centre is folded in before the divide: fx = 300, cx = 160, x = 2, z = 4 gives X
            // = 1240 and W = 4, so x lands at 310, the same as 300 * 2 / 4 + 160.
            c.X = view->fx * p.x + view->cx * p.z;
            c.Y = view->fy * p.y + view->cy * p.z;
            c.W = p.z;
            if (!fin(c.X) || !fin(c.Y)) return false;
            c.u = p.u, c.v = p.v;
            // The lowest byte is channel 0, so 0x00FF8040 gives 64/255, 128/255, 1 and 0.
            for (int ch = 0; ch < 4; ch++) c.c[ch] = double((p.colour >> (8 * ch)) & 255) / 255.0;
        }
        const bool affine = (a[0].flags & kItemAffine) != 0;
        int cur = 0;
        // Clips against one plane at a time, swapping the two buffers after each. A convex polygon
        // gains at most one corner per plane, so a triangle ends with at most 8 and fits the 10
        // slots.
        for (int pl = 0; pl < 5 && n > 0; pl++) {
            ClipVertex* in = poly[cur];
            ClipVertex* out = poly[cur ^ 1];
            int m = 0;
            for (int i = 0; i < n; i++) {
                const ClipVertex& pa = in[i];
                const ClipVertex& pb = in[(i + 1) % n];
                const double da = plane(pl, pa, view->near_z, vp), db = plane(pl, pb, view->near_z, vp);
                if (da >= 0) {
                    if (m >= 10) return false;
                    out[m++] = pa;
                }
                // The edge crosses the plane, so the crossing point is added after the kept start
                // corner, which preserves the winding order.
                if ((da >= 0) != (db >= 0)) {
                    if (m >= 10) return false;
                    if (!intersection(pa, pb, da, db, affine, &out[m++])) return false;
                }
            }
            n = m;
            cur ^= 1;
        }
        // Fans the convex result from corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4).
        // Fewer than three give nothing.
        for (int i = 1; i + 1 < n; i++) {
            if (d->count >= d->tri_cap) return false;
            PgpuTriangle& tri = d->tris[d->count];
            tri.reserved = a[0].key;
            tri.state = a[0].resource;
            tri.flags = a[0].flags;
            if (!emit_vertex(poly[cur][0], &tri.v[0]) || !emit_vertex(poly[cur][i], &tri.v[1]) ||
                !emit_vertex(poly[cur][i + 1], &tri.v[2]))
                return false;
            // Counted after all three corners convert, so a half-written record is never included.
            d->count++;
        }
    }
    return true;
}

}  // namespace

extern "C" {

PresentationScene* psx_presentation_scene_create(uint32_t items, uint32_t vertices, uint32_t resources,
                                                 uint64_t bytes) {
    if (items < 1 || items > 1048576 || vertices < 1 || vertices > 16777216 || resources < 1 || resources > 1048576 ||
        bytes < 1)
        return nullptr;
    auto* s = new (std::nothrow) PresentationScene();
    if (!s) return nullptr;
    try {
        s->item_cap = items, s->vertex_cap = vertices, s->resource_cap = resources, s->byte_cap = bytes;
        // Appends check these same limits, so a frame within them does not grow the vectors.
        s->items.reserve(items);
        s->verts.reserve(vertices);
        s->resources.reserve(resources);
        s->bytes.reserve(bytes);
        // The size is a power of two because probing wraps with a mask; 3 items give 8 slots.
        uint64_t h = 1;
        while (h < 2ull * items) h <<= 1;
        s->hash.assign(h, 0);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    return s;
}

void psx_presentation_scene_destroy(PresentationScene* scene) { delete scene; }

int psx_presentation_scene_begin(PresentationScene* s, uint64_t key, uint64_t time, const PresentationView* view) {
    if (!s) return 0;
    s->begun = true, s->sealed = false, s->failed = false;
    s->items.clear(), s->verts.clear(), s->resources.clear(), s->bytes.clear();
    // Slots refer to positions in items, so they must be emptied along with it or a lookup would
    // index past the end.
    std::fill(s->hash.begin(), s->hash.end(), 0u);
    s->key = key, s->time = time;
    // A bad view leaves the frame begun but failed, so it can be neither filled nor sealed.
    if (!view_copy(view, &s->view)) return fail(s);
    return 1;
}

int psx_presentation_scene_resource(PresentationScene* s, const void* bytes, uint64_t size, uint32_t* index) {
    if (!open_frame(s)) return 0;
    // Subtracting from the cap, which the stored size never exceeds, avoids the overflow that
    // adding size could cause.
    if (!bytes || !index || size == 0 || s->resources.size() >= s->resource_cap || size > s->byte_cap - s->bytes.size())
        return fail(s);
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    s->resources.push_back({s->bytes.size(), size});
    s->bytes.insert(s->bytes.end(), b, b + size);
    *index = uint32_t(s->resources.size() - 1);
    return 1;
}

int psx_presentation_scene_append(PresentationScene* s, const PresentationItem* item) {
    if (!open_frame(s)) return 0;
    // A duplicate key fails the frame, and the resource must have been added earlier in the same
    // frame.
    if (!item || !item->key || find(s, item->key) >= 0 || !item->vertices || !item->vertex_count ||
        item->vertex_count % 3 || item->vertex_count > s->vertex_cap - s->verts.size() ||
        s->items.size() >= s->item_cap || item->resource >= s->resources.size() || item->flags > 7)
        return fail(s);
    PresentationScene::Item it{};
    if (!pose_copy(&item->pose, &it.pose)) return fail(s);
    // All vertices are checked before any is stored, so a refused item leaves no partial range
    // behind.
    for (uint32_t i = 0; i < item->vertex_count; i++) {
        const PresentationVertex& v = item->vertices[i];
        if (!fin(v.x) || !fin(v.y) || !fin(v.z) || !std::isfinite(v.u) || !std::isfinite(v.v)) return fail(s);
    }
    it.key = item->key, it.mesh_a = item->mesh_a, it.mesh_b = item->mesh_b;
    // The start must be read before the insert below moves the end of verts.
    it.first = uint32_t(s->verts.size()), it.count = item->vertex_count;
    it.resource = item->resource, it.flags = item->flags;
    s->verts.insert(s->verts.end(), item->vertices, item->vertices + item->vertex_count);
    s->items.push_back(it);
    insert(s, it.key, uint32_t(s->items.size() - 1));
    return 1;
}

int psx_presentation_scene_seal(PresentationScene* s) {
    if (!s || !s->begun || s->failed) return 0;
    s->sealed = true;
    return 1;
}

// The pointer leads into the scene's own storage and holds until the next begin or destroy.
const void* psx_presentation_scene_resource_data(const PresentationScene* s, uint32_t index, uint64_t* size) {
    if (size) *size = 0;
    if (!s || !s->sealed || index >= s->resources.size()) return nullptr;
    if (size) *size = s->resources[index].size;
    return s->bytes.data() + s->resources[index].offset;
}

uint32_t psx_presentation_scene_vertices(const PresentationScene* s) {
    return s && s->sealed ? uint32_t(s->verts.size()) : 0;
}

// Writes one sample per vertex of the current scene, in item order. On failure out may be partly
// written, but view_out is untouched.
int psx_presentation_scene_sample(const PresentationScene* prev, const PresentationScene* cur, double phase,
                                  PresentationView* view_out, PresentationSample* out, uint32_t capacity) {
    if (!cur || !cur->sealed || !out || capacity < cur->verts.size() || !fin(phase) || phase < 0 || phase > 1) return 0;
    // Without a sealed, strictly older scene of the same key and projection, the current frame is
    // sampled as it stands, whatever the phase.
    const bool interp = prev && prev->sealed && prev->key == cur->key && prev->time < cur->time &&
        same_projection(prev->view, cur->view);
    PresentationView view = cur->view;
    if (interp) {
        view.camera = pose_mix(prev->view.camera, cur->view.camera, phase);
        for (int i = 0; i < 9; i++) view.m[i] = prev->view.m[i] + (cur->view.m[i] - prev->view.m[i]) * phase;
        view.has_matrix = 1;
    }
    // The blend is checked again because mixing two valid matrices need not give a valid one.
    if (!view_linear_valid(view.m)) return 0;
    const PresentationPose& cam = view.camera;
    uint32_t n = 0;
    for (const auto& it : cur->items) {
        const PresentationScene::Item* pi = nullptr;
        // kItemNoInterpFrom counts on the current item alone, while kItemNoInterp on either side
        // stops the blend.
        if (interp && !(it.flags & (kItemNoInterpFrom | kItemNoInterp))) {
            const int64_t j = find(prev, it.key);
            if (j >= 0) {
                const auto& p = prev->items[size_t(j)];
                if (p.mesh_a == it.mesh_a && p.mesh_b == it.mesh_b && p.count == it.count &&
                    !(p.flags & kItemNoInterp) && (p.flags & kItemAffine) == (it.flags & kItemAffine))
                    pi = &p;
            }
        }
        bool mixed = false;
        PresentationPose pose = it.pose;
        // A flipped scale sign drops the blend for the vertices too, not just for the pose.
        if (pi && same_sign(pi->pose.sx, it.pose.sx) && same_sign(pi->pose.sy, it.pose.sy) &&
            same_sign(pi->pose.sz, it.pose.sz)) {
            pose = pose_mix(pi->pose, it.pose, phase);
            mixed = true;
        }
        for (uint32_t k = 0; k < it.count; k++) {
            const PresentationVertex& v = cur->verts[it.first + k];
            double p[3] = {v.x, v.y, v.z};
            if (mixed) {
                // Vertices pair up by position, which the equal counts keep in range. From 10 to
                // 20 at phase 0.25 gives 12.5.
                const PresentationVertex& pv = prev->verts[pi->first + k];
                p[0] = pv.x + (v.x - pv.x) * phase;
                p[1] = pv.y + (v.y - pv.y) * phase;
                p[2] = pv.z + (v.z - pv.z) * phase;
            }
            const double s[3] = {p[0] * pose.sx, p[1] * pose.sy, p[2] * pose.sz};
            double w[3];
            quat_rotate(pose.qw, pose.qx, pose.qy, pose.qz, s, w);
            const double d[3] = {w[0] + pose.tx - cam.tx, w[1] + pose.ty - cam.ty, w[2] + pose.tz - cam.tz};
            double c[3];
            // Negating the vector part reverses a unit quaternion, turning world offsets into
            // camera space.
            quat_rotate(cam.qw, -cam.qx, -cam.qy, -cam.qz, d, c);
            PresentationSample& o = out[n++];
            o.x = view.m[0] * c[0] + view.m[1] * c[1] + view.m[2] * c[2];
            o.y = view.m[3] * c[0] + view.m[4] * c[1] + view.m[5] * c[2];
            o.z = view.m[6] * c[0] + view.m[7] * c[1] + view.m[8] * c[2];
            if (!fin(o.x) || !fin(o.y) || !fin(o.z)) return 0;
            o.key = it.key, o.vertex = k, o.resource = it.resource;
            // Texture coordinates and colour come from the current frame unblended, even when the
            // position is mixed.
            o.u = v.u, o.v = v.v, o.colour = v.colour, o.flags = it.flags;
            o.interpolated = mixed ? 1 : 0;
        }
    }
    if (view_out) *view_out = view;
    return 1;
}

PresentationDraw* psx_presentation_draw_create(uint32_t samples, uint32_t triangles) {
    if (samples < 1 || samples > 16777216 || triangles < 1 || triangles > 16777216) return nullptr;
    auto* d = new (std::nothrow) PresentationDraw();
    if (!d) return nullptr;
    try {
        // Resized rather than reserved, since samples and triangles are written by index into
        // existing elements.
        d->samples.resize(samples);
        d->tris.resize(triangles);
    } catch (const std::bad_alloc&) {
        delete d;
        return nullptr;
    }
    d->sample_cap = samples, d->tri_cap = triangles;
    return d;
}

void psx_presentation_draw_destroy(PresentationDraw* draw) { delete draw; }

int psx_presentation_draw_samples(PresentationDraw* d, const PresentationSample* samples, uint32_t count,
                                  const PresentationView* view, const double viewport[4]) {
    if (!d) return 0;
    // Cleared before the build, so a failure leaves no earlier triangles on offer.
    d->count = 0, d->ready = false;
    if (!build_from(d, samples, count, view, viewport)) {
        d->count = 0;
        return 0;
    }
    d->ready = true;
    return 1;
}

int psx_presentation_draw_build(PresentationDraw* d, const PresentationScene* prev, const PresentationScene* cur,
                                double phase, const double viewport[4]) {
    if (!d) return 0;
    d->count = 0, d->ready = false;
    PresentationView view;
    // The blended view is kept for projecting, and the draw's own buffer serves as both the output
    // here and the input below.
    if (!psx_presentation_scene_sample(prev, cur, phase, &view, d->samples.data(), d->sample_cap)) return 0;
    return psx_presentation_draw_samples(d, d->samples.data(), psx_presentation_scene_vertices(cur), &view, viewport);
}

// A successful build with nothing visible returns a non-null pointer with a count of 0, while null
// means no build is ready. The next build overwrites the records.
const PgpuTriangle* psx_presentation_draw_triangles(const PresentationDraw* d, uint32_t* count) {
    if (count) *count = 0;
    if (!d || !d->ready) return nullptr;
    if (count) *count = d->count;
    return d->tris.data();
}

}  // extern "C"
