// Who fills a face's slots. A face is a record of function pointers a lower
// layer calls and an upper one fills before main; a slot still holding what it
// held at load time answers as that layer's absence, silently. Each layer's one
// registration point names, for every slot it fills, the face, the filler unit
// and the slot, and keeps the filler in the link; the check walks the rows.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>

// One slot (or an array of slots) of a face record: its place and size in bytes.
struct FaceSlot {
    size_t offset;
    size_t bytes;
};
#define PSX_FACE_SLOT(Face, member) \
    FaceSlot { offsetof(Face, member), sizeof(Face::member) }

// The slots one filler fills in one face. Built before any filler runs (its
// rows carry the earliest start-up priority), it keeps the face as it stood.
class FaceFill {
  public:
    // slots empty: every slot of the record is this filler's.
    FaceFill(const char* face, const char* filler, const void* keep, const void* live, size_t bytes,
             std::initializer_list<FaceSlot> slots = {});
    FaceFill(const FaceFill&) = delete;
    FaceFill& operator=(const FaceFill&) = delete;

  private:
    friend size_t face_check_report(std::string& out);
    const char* face_;
    const char* filler_;
    const unsigned char* live_;
    size_t bytes_;
    unsigned char loaded_[512];  // the record as it stood before the fillers ran
    FaceSlot slots_[24];
    size_t slot_count_ = 0;
    FaceFill* next_ = nullptr;
};

// Rows of a registration point: before every filler's own initialiser.
#define PSX_FACE_FILL __attribute__((init_priority(101)))

// One line per face with its count of filled slots, then one per slot still as
// it was loaded, naming the face, the slot's offset and its filler; returns the
// count of such slots.
size_t face_check_report(std::string& out);
// PSX_FACE_CHECK=1 makes a program run only this: the report on standard
// output, and 1 when a slot is empty. -1: the switch is off, go on.
int face_check_run_if_asked(void);
