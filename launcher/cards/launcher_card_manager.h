// The Memory Card Manager: two card drafts side by side over the card
// service, with copy, delete, single-save import and export, and saving a
// draft only after a confirmation; an unsaved draft holds back a close.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
union SDL_Event;
struct CardServiceApi;

namespace cardview {

struct Save {
    std::string file_name, title, region, game_id, raw_title;
    uint64_t size = 0;
    std::vector<uint32_t> blocks;
    std::vector<std::vector<uint32_t>> icon_frames;  // 16x16 each
};
struct Card {
    std::vector<Save> saves;
    std::vector<std::string> messages, notes;
    bool block_used[15] = {};
    int32_t free_blocks = 0;
    bool formatted = false, structure_ok = false;
};
struct View {
    std::string path;
    bool read_only = false;
    Card card;
    std::string reason;
    int32_t selected = -1;
    uint64_t revision = 0;
    bool loaded = false, dirty = false, writable = false;
};
// The payload of a drag and of a copy request.
struct Drag {
    int32_t slot;
    uint64_t index;
    uint64_t revision;
};

}  // namespace cardview

namespace card_manager_ui {

enum Next { NEXT_NONE = 0, NEXT_REPLACE = 1, NEXT_REFRESH = 2, NEXT_CLOSE = 3, NEXT_EXIT = 4 };

extern bool open, exit_ready;
extern cardview::View cards[2];
extern std::string notice;

// Opens the manager over the model's card service and both card paths.
bool open_from_model(LauncherModel* m);
void draw(LauncherModel* m);
// Sees each window event first: Esc closes the manager as its close box does.
void note_event(const SDL_Event& e);
// A launcher close while a draft is dirty: true when the manager took it over.
bool divert_close(void);
bool any_dirty(void);
void shutdown(void);
// What a file dialog of the manager would have asked, handed to the launcher's pickers after the frame.
void run_pending_pick(LauncherModel* m);
// Text shortened to a width with "..." at whole characters.
std::string fit(const std::string& text, float width);
// The automation script's commands for the manager; false when not one of them.
bool script_command(LauncherModel* m, const char* cmd);

}  // namespace card_manager_ui
