/*
 * Finds the slots of face records that nobody filled, by comparing each live record with a
 * snapshot of it. Every FaceFill constructor copies the record and links itself into one list,
 * which the report later walks. Rows must therefore be built before the fillers write, and the
 * report asked for after they have run.
 */
#include "common/face_check.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "common/env_registry.h"

namespace {
// Constant-initialised to null before any constructor runs, so rows built during start-up find a
// valid list head.
FaceFill* s_rows = nullptr;
}

FaceFill::FaceFill(const char* face, const char* filler, const void* keep, const void* live, size_t bytes,
                   std::initializer_list<FaceSlot> slots)
    : face_(face), filler_(filler), live_(static_cast<const unsigned char*>(live)), bytes_(bytes) {
    (void)keep;  // taking the filler's address is what keeps its unit in the program
    // Only the first 512 bytes of a record are kept, and the report stops at the same bound.
    if (bytes_ > sizeof loaded_) bytes_ = sizeof loaded_;
    std::memcpy(loaded_, live_, bytes_);
    for (const FaceSlot& s : slots)
        if (slot_count_ < sizeof slots_ / sizeof slots_[0]) slots_[slot_count_++] = s;
    if (!slot_count_) slots_[slot_count_++] = FaceSlot{0, bytes_};
    next_ = s_rows;
    s_rows = this;
}

size_t face_check_report(std::string& out) {
    struct Count {
        size_t slots = 0, filled = 0;
    };
    std::map<std::string, Count> faces;
    std::string empty_lines;
    size_t empty = 0;
    char line[256];
    for (const FaceFill* r = s_rows; r; r = r->next_) {
        Count& c = faces[r->face_];
        for (size_t i = 0; i < r->slot_count_; ++i) {
            // With 8-byte pointers, a slot of 24 bytes at offset 8 is compared at 8, 16 and 24.
            const FaceSlot& s = r->slots_[i];
            // A slot is one pointer; an array of them counts each.
            for (size_t at = s.offset; at + sizeof(void*) <= s.offset + s.bytes && at + sizeof(void*) <= r->bytes_;
                 at += sizeof(void*)) {
                ++c.slots;
                // The test is for change, not for null: a slot filled with the value it already
                // held counts as empty.
                if (std::memcmp(r->live_ + at, r->loaded_ + at, sizeof(void*))) {
                    ++c.filled;
                    continue;
                }
                ++empty;
                std::snprintf(line, sizeof line, "face %s: slot at byte %zu still empty (its filler: %s)\n", r->face_,
                              at, r->filler_);
                empty_lines += line;
            }
        }
    }
    for (const auto& [face, c] : faces) {
        std::snprintf(line, sizeof line, "face %s: %zu of %zu slots filled\n", face.c_str(), c.filled, c.slots);
        out += line;
    }
    out += empty_lines;
    return empty;
}

int face_check_run_if_asked(void) {
    const char* on = psx_env_get("PSX_FACE_CHECK");
    if (!on || std::strcmp(on, "1")) return -1;
    std::string out;
    const size_t empty = face_check_report(out);
    std::fputs(out.c_str(), stdout);
    std::printf("faces: %zu slots empty\n", empty);
    std::fflush(stdout);
    return empty ? 1 : 0;
}
