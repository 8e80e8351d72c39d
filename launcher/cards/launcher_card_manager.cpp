/*
 * Draws and drives the Memory Card Manager: two panes side by side over the drafts a card service
 * holds, with dialogs for saving, deleting and unsaved changes. User actions become requests
 * through command(), which then rebuilds the views from fresh snapshots, so the panes read copies
 * and not service memory. File choices are queued by pick(), started later by run_pending_pick()
 * and finished in a stored callback. Opening, refreshing or closing over unsaved edits goes
 * through the guard, which waits for the user's answer. open_from_model() must succeed before
 * requests work, and shutdown() destroys the service and resets this state.
 */
#include "launcher/cards/launcher_card_manager.h"

#include <SDL.h>
#include <imgui/imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "launcher/cards/card_image.h"
#include "launcher/cards/card_service.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/settings/launcher_ini.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"
#include "common/log.h"

namespace fs = std::filesystem;

namespace card_manager_ui {

// exit_ready turns true only when an exit was requested and neither draft is dirty any more; a
// plain close of the manager leaves it false.
bool open = false, exit_ready = false, details = false;
int details_slot = 0;
const CardServiceApi* api = nullptr;
void* service = nullptr;
// Indexed by slot, 0 and 1, which the window shows as Memory Card 1 and 2. Apart from the
// selection, these are copies of the last snapshot and are overwritten by the next refresh.
cardview::View cards[2];
// The last result or error. Catch blocks put exception text here, and window() shows it on one
// line with the full text as a tooltip.
std::string notice;

namespace {

// Holds one file request between the frame that asks for it and run_pending_pick(). The callback
// runs only when a path was chosen, so it must carry by value whatever it needs later.
struct Picker {
    bool pending = false;
    int kind = 0;  // 0 open a card, 1 save a card as, 2 export a save, 3 import a save
    std::string path;
    std::function<void(const std::string&)> done;
};
Picker picker;

// The step that waits while a draft has unsaved changes. For a replace or refresh, path is the
// card to load and then runs after a successful load; for a close or exit, slot is the card being
// asked about.
struct Guard {
    int action = NEXT_NONE;
    int slot = 0;
    std::string path;
    std::function<void()> then;
    bool shown = false;
};
Guard guard;

struct SavePrompt {
    bool open = false;
    int slot = 0;
    // The draft's revision when the question was put. confirm_save() compares it, so a
    // confirmation cannot apply to a draft that was edited in between.
    uint64_t revision = 0;
    // Empty means write to the card's own file; otherwise it is the Save As target.
    std::string path;
};
SavePrompt save_prompt;

struct DeletePrompt {
    bool open = false;
    int slot = 0;
    uint64_t index = 0, revision = 0;
    // Copied so the dialog can still name the save after a refresh has rebuilt the card's list.
    std::string title, file_name;
};
DeletePrompt delete_prompt;

using Error = std::runtime_error;
// Set by draw() on each call, because the backup folder picker needs the model while window()
// takes no arguments.
LauncherModel* s_model = nullptr;
bool escape_pressed = false;

// Rebuilds both views, since a copy into one card is requested from the other. Strings and icons
// are copied out of the snapshot, null strings become empty ones, and a slot without a snapshot
// keeps its old view.
void refresh_views() {
    for (int i = 0; i < 2; ++i) {
        const CardSnapshot* s = api && service ? api->snapshot(service, i) : nullptr;
        if (!s) continue;
        cardview::View& v = cards[i];
        v.path = s->path ? s->path : "";
        v.read_only = !s->writable;
        v.reason = s->reason ? s->reason : "";
        v.loaded = s->loaded, v.dirty = s->dirty, v.writable = s->writable, v.revision = s->revision;
        cardview::Card c;
        if (s->message && *s->message) c.messages.emplace_back(s->message);
        // Bit b of the mask is block b, counted from 0: a mask of 0x0005 marks blocks 0 and 2,
        // shown as Block 1 and Block 3.
        for (int b = 0; b < 15; ++b) c.block_used[b] = (s->used_mask >> b) & 1;
        c.free_blocks = s->free_blocks, c.formatted = s->formatted, c.structure_ok = s->structure_ok;
        for (uint64_t k = 0; k < s->save_count; ++k) {
            const CardSaveEntry& e = s->saves[k];
            cardview::Save sv;
            sv.file_name = e.file_name ? e.file_name : "";
            sv.title = e.title ? e.title : "";
            sv.region = e.region ? e.region : "";
            sv.game_id = e.game_id ? e.game_id : "";
            sv.raw_title = e.raw_title ? e.raw_title : "";
            sv.size = e.size;
            // The snapshot gives only a count, so the list holds zeros and its size carries the
            // information.
            sv.blocks.assign(e.block_count, 0);
            // The bound of 3 matches the icon array in CardSaveEntry; a larger frame count must
            // not read beyond it.
            for (uint32_t f = 0; f < e.icon_frame_count && f < 3; ++f)
                sv.icon_frames.emplace_back(e.icons[f], e.icons[f] + 256);
            c.saves.push_back(std::move(sv));
        }
        v.card = std::move(c);
        // The selection is an index, not an identity. With save 2 selected, shrinking the list
        // from three saves to two clears it, but an index still in range stays and may now mean
        // another save.
        if (v.selected >= int(v.card.saves.size())) v.selected = -1;
    }
}

// Sends one request and refreshes the views on success. A refusal is thrown with the service's
// text, or a general sentence if it gave none, and the views stay as they were. Callers that
// captured a selection earlier pass its revision; the others use the current one. Delete, discard
// and save are the requests sent with flag 1.
void command(int op, int slot, uint64_t value, int target, const std::string& path, int flag,
             const uint64_t* revision = nullptr) {
    if (!api || !service) throw Error("No card service");
    CardRequest r{};
    r.op = op, r.slot = slot, r.target = target, r.flag = flag, r.value = value;
    r.revision = revision ? *revision : cards[slot & 1].revision;
    // Borrowed, not copied: the caller's string outlives the call, so the pointer is valid until
    // command() returns.
    r.path = path.c_str();
    char why[1024] = "";
    if (!api->command(service, &r, why, sizeof why))
        throw Error(why[0] ? why : "The card service refused the request.");
    refresh_views();
}

// Returns false and sets the notice instead of throwing. Old selections are cleared because their
// indexes belong to the previous card.
bool load(int slot, const std::string& path) {
    try {
        command(CARD_OP_OPEN, slot, 0, 0, path, 0);
        cards[slot].selected = -1;
        return true;
    } catch (const std::exception& e) {
        notice = e.what();
        // A slot with nothing loaded shows the failed path and the reason in its pane. If a card
        // was already loaded, its view stays and only the notice reports the failure.
        if (!cards[slot].loaded) cards[slot].reason = e.what(), cards[slot].path = path;
        return false;
    }
}

// The condition for import, export, copy, delete and Save Card As. It leaves out writable on
// purpose of use: a read-only disk file can still be edited as a draft and saved elsewhere.
bool editable(const cardview::View& v) { return v.loaded && v.card.structure_ok; }

// Only records the request, so it can be called in the middle of drawing. A second request before
// the first is started throws rather than replacing its callback.
void pick(int kind, const std::string& start, std::function<void(const std::string&)> done) {
    if (picker.pending) throw Error("A file selection is already pending");
    picker.pending = true, picker.kind = kind, picker.path = start, picker.done = std::move(done);
}

// Moves the waiting step forward once its obstacle may be gone. With both cards dirty, a close
// asks about slot 0 first; after that draft is saved or discarded, this sets slot 1 and the
// question comes again. The manager closes only when both are clean.
void continue_guard() {
    if (guard.action == NEXT_CLOSE || guard.action == NEXT_EXIT) {
        if (!cards[0].dirty && !cards[1].dirty) {
            exit_ready = guard.action == NEXT_EXIT;
            open = false, details = false;
            guard = Guard{};
            return;
        }
        guard.slot = cards[0].dirty ? 0 : 1;
        return;
    }
    if (guard.action == NEXT_REPLACE || guard.action == NEXT_REFRESH) {
        // A load that fails ends the request: the notice says why, and the
        // unsaved-changes question does not come back for a clean draft.
        const bool ok = load(guard.slot, guard.path);
        // Taken out before the guard is reset, which would destroy it, and run after the reset, so
        // the follow-up step starts with no guard pending.
        std::function<void()> then = std::move(guard.then);
        guard = Guard{};
        if (ok && then) then();
    }
}

// Replaces any earlier guard. A clean draft is loaded at once; a dirty one leaves the guard set,
// and the unsaved-changes dialog later calls continue_guard() or drops the request.
void request_replace(int slot, int action, const std::string& path, std::function<void()> then) {
    guard = Guard{};
    guard.action = action, guard.slot = slot, guard.path = path, guard.then = std::move(then);
    if (!cards[slot].dirty) continue_guard();
}

void request_open(int slot, std::function<void()> then) {
    pick(0, cards[slot].path, [slot, then](const std::string& p) { request_replace(slot, NEXT_REPLACE, p, then); });
}

void request_close(int action) {
    guard = Guard{};
    guard.action = action;
    // The question is drawn inside the manager window, so the manager has to be open for it to
    // appear.
    open = true;
    continue_guard();
}

void copy_entry(const cardview::Drag& d, int target) {
    try {
        // Uses the revision captured with the selection or at the drag, not the current one, so
        // the request describes the list the user was looking at.
        command(CARD_OP_COPY, d.slot, d.index, target, "", 0, &d.revision);
        notice = "Save copied to the other card draft. Use Save Card to write it.";
    } catch (const std::exception& e) { notice = e.what(); }
}

// If the other slot is empty, the copy becomes the follow-up of opening a card there: pick a file,
// load it, then copy. Cancelling the picker or a failed load means no copy is made.
void copy_selected(int slot) {
    const cardview::View& v = cards[slot];
    if (v.selected < 0) throw Error("Select a save first.");
    const cardview::Drag d{slot, uint64_t(v.selected), v.revision};
    const int other = 1 - slot;
    if (cards[other].loaded) copy_entry(d, other);
    else request_open(other, [d, other] { copy_entry(d, other); });
}

void request_export(int slot) {
    const cardview::View& v = cards[slot];
    if (v.selected < 0 || v.selected >= int(v.card.saves.size())) return;
    const fs::path folder = fs::path(v.path).parent_path();
    // Captured now because the selection can change while the file picker is open; the callback
    // then exports this index with this revision.
    const uint64_t index = uint64_t(v.selected), revision = v.revision;
    const std::string name = card_image::plain_file_name(v.card.saves[index].file_name) + ".mcs";
    pick(2, (folder / name).string(), [slot, index, revision](const std::string& p) {
        command(CARD_OP_EXPORT, slot, index, 0, p, 0, &revision);
        notice = "MCS exported. No card changed and no backup created.";
    });
}

void request_import(int slot) {
    // Starts in the folder of the card itself. Unlike export, nothing is captured but the slot, so
    // the import applies to the draft as it is when the file has been chosen.
    pick(3, fs::path(cards[slot].path).parent_path().string(), [slot](const std::string& p) {
        command(CARD_OP_IMPORT, slot, 0, 0, p, 0);
        notice = "Save imported into the draft. Use Save Card to write changes.";
    });
}

void request_delete(int slot) {
    const cardview::View& v = cards[slot];
    if (v.selected < 0 || v.selected >= int(v.card.saves.size())) return;
    delete_prompt = DeletePrompt{true,
                                 slot,
                                 uint64_t(v.selected),
                                 v.revision,
                                 v.card.saves[v.selected].title,
                                 v.card.saves[v.selected].file_name};
}

// The backup folders are kept in config.ini beside the program, so a restart keeps them.
const char* const kBackupKeys[2] = {"Primary", "Secondary"};

// The service gets the folder first, and a refusal throws before config.ini is touched. What is
// written is the folder the service reports back, not the text passed in.
void set_backup_folder(int i, const std::string& folder) {
    command(i ? CARD_OP_BACKUP_SECONDARY : CARD_OP_BACKUP_PRIMARY, 0, 0, 0, folder, 0);
    launcher_ini_kv_write(launcher_config_path(), "MemoryCardBackups", kBackupKeys[i & 1],
                          api->backup_folder(service, i));
}

// Sends the folders straight to command() rather than set_backup_folder(), so reading the settings
// does not write them again. A missing file or key leaves the folders as they are.
void restore_backup_folders() {
    long len = 0;
    char* text = read_whole(launcher_config_path(), &len);
    if (!text) return;
    std::string section;
    for (const char* p = text; *p;) {
        const char* nl = std::strchr(p, '\n');
        std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
        // Must come before the trimming below: on a last line without a newline, the untrimmed
        // length is what takes p exactly to the end of the text.
        p = nl ? nl + 1 : p + line.size();
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line[0] == '[') section = line;
        // For "Primary = D:\cards" eq is 7, so the key is the first 7 characters and the value
        // starts at 10. An empty value loses its trailing space in the trimming, no longer
        // contains the separator and is skipped.
        const size_t eq = line.find(" = ");
        if (section != "[MemoryCardBackups]" || eq == std::string::npos) continue;
        for (int i = 0; i < 2; ++i)
            if (line.compare(0, eq, kBackupKeys[i]) == 0) try {
                    command(i ? CARD_OP_BACKUP_SECONDARY : CARD_OP_BACKUP_PRIMARY, 0, 0, 0, line.substr(eq + 3), 0);
                } catch (const std::exception&) {
                    // A folder that is gone is chosen again.
                }
    }
    std::free(text);
}

// Both folders must be set; a missing service counts as not chosen.
bool backups_chosen() {
    for (int i = 0; i < 2; ++i) {
        const char* f = api && service ? api->backup_folder(service, i) : nullptr;
        if (!f || !*f) return false;
    }
    return true;
}

void request_save(int slot, bool as_new) {
    // Said before the confirmation, not after it.
    if (!backups_chosen()) {
        notice = "Choose both backup folders (Backup locations, above) before saving a card.";
        return;
    }
    if (!as_new) {
        save_prompt = SavePrompt{true, slot, cards[slot].revision, ""};
        return;
    }
    // For Save As the revision is read after the file was picked, so edits made before that moment
    // do not make the confirmation stale.
    pick(1, cards[slot].path, [slot](const std::string& p) {
        save_prompt = SavePrompt{true, slot, cards[slot].revision, p};
    });
}

// An empty path selects a save to the card's own file. The result tells the guard whether it may
// go on; a failure only sets the notice, so the unsaved draft is still asked about.
bool save_now(int slot, const std::string& path) {
    try {
        command(path.empty() ? CARD_OP_SAVE : CARD_OP_SAVE_AS, slot, 0, 0, path, 1);
        notice = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
        return true;
    } catch (const std::exception& e) {
        notice = e.what();
        return false;
    }
}

void confirm_delete() {
    const DeletePrompt d = delete_prompt;
    // Closed before the check, so a stale or refused delete also ends the prompt and the user has
    // to select the save again.
    delete_prompt.open = false;
    if (cards[d.slot].revision != d.revision) throw Error("Save selection changed; select it again");
    command(CARD_OP_DELETE, d.slot, d.index, 0, "", 1, &d.revision);
    notice = "Save removed from the draft. Use Save Card to write changes.";
}

void confirm_save() {
    const SavePrompt s = save_prompt;
    save_prompt.open = false;
    // The same check as for a delete, but reported through the notice instead of an exception.
    if (cards[s.slot].revision != s.revision) {
        notice = "Draft changed after confirmation was opened; review and save again.";
        return;
    }
    save_now(s.slot, s.path);
}

// Dropping the edits makes the draft clean, which lets continue_guard() load the waiting card or
// go on to the other slot. If the service refuses, the exception leaves the guard in place.
void discard_guard_slot() {
    command(CARD_OP_DISCARD, guard.slot, 0, 0, "", 1);
    cards[guard.slot].selected = -1;
    continue_guard();
}

void save_guard_slot() {
    if (save_now(guard.slot, "")) continue_guard();
}

// Accepts both kinds of slash. The result points into the argument, so it is valid only while that
// string lives and is unchanged.
const char* file_name_of(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path.c_str() : path.c_str() + at + 1;
}

// Layout sizes are written for a 16-pixel font; with a 20-pixel font the factor is 1.25 and a
// width of 620 becomes 775.
float scale() { return ImGui::GetFontSize() / 16.0f; }

void centre_next(float width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(std::min(vp->Size.x - 32, width), 0), ImGuiCond_Appearing);
}

// Opens the popup when its state flag asks for it, so other code needs to set only the flag. Call
// EndPopup() only when this returns true. The dialogs have to be submitted inside the manager's
// own popup to stack on top of it.
bool begin_modal(const char* name, bool want, float width) {
    if (!want) return false;
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    centre_next(width);
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

// Draws 16 by 16 pixels as 2 by 2 squares, so pixel 37 lands at column 5, row 2, or offset 10, 4.
// The frame follows from the clock: with three frames at 1.0 s, floor(1.0 / 0.22) is 4, and 4 % 3
// shows frame 1.
void icon(const cardview::Save& s) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(o, ImVec2(o.x + 32, o.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
    if (!s.icon_frames.empty()) {
        const double period = s.icon_frames.size() == 2 ? 0.32 : 0.22;
        const size_t f = size_t(std::floor(ImGui::GetTime() / period)) % s.icon_frames.size();
        for (int p = 0; p < 256; ++p) {
            const uint32_t c = s.icon_frames[f][p];
            // The top byte is alpha; fully transparent pixels let the background show through.
            if (!(c >> 24)) continue;
            const float x = o.x + (p % 16) * 2, y = o.y + (p / 16) * 2;
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 2, y + 2), c);
        }
    }
    // Draw list shapes take no layout space, so this reserves the area they cover.
    ImGui::Dummy(ImVec2(32, 32));
}

// Wraps buttons like words. The caller sets used to 0 for a new group and passes it on. With a
// width of 300, 200 used and spacing 8, a 90-wide button ends at 298 and stays on the row; a
// 100-wide one would end at 308 and starts the next.
bool flow_button(const char* label, bool enabled, float& used, float width) {
    const ImGuiStyle& st = ImGui::GetStyle();
    const float w = std::min(ImGui::CalcTextSize(label).x + st.FramePadding.x * 2, width);
    if (used > 0 && used + st.ItemSpacing.x + w <= width) ImGui::SameLine(), used += st.ItemSpacing.x + w;
    else used = w;
    ImGui::BeginDisabled(!enabled);
    const bool hit = ImGui::Button(label, ImVec2(w, 0));
    ImGui::EndDisabled();
    return hit;
}

void pane(int slot, ImVec2 size) {
    cardview::View& v = cards[slot];
    const LauncherTheme* t = g_th;
    ImGui::PushID(slot);
    ImGui::BeginChild("card_pane", size, true, ImGuiWindowFlags_NoScrollbar);
    const float W = ImGui::GetContentRegionAvail().x;
    const float row = ImGui::GetFrameHeightWithSpacing();
    // Leaves two button rows below the body. The minimum of 1 matters because ImGui reads a zero
    // or negative child height as a request to fill the remaining space.
    ImGui::BeginChild("card_body", ImVec2(0, std::max(1.0f, ImGui::GetContentRegionAvail().y - 2 * row)), false);
    ImGui::Text("Memory Card %d%s", slot + 1, v.dirty ? "  * Unsaved changes" : "");
    ImGui::TextUnformatted(v.path.empty() ? "No card selected" : fit(file_name_of(v.path), W).c_str());
    if (!v.path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", v.path.c_str());
    float used = 0;
    if (flow_button("Open Card", true, used, W)) request_open(slot, nullptr);
    if (flow_button("    Refresh", v.loaded, used, W)) request_replace(slot, NEXT_REFRESH, v.path, nullptr);
    {
        // The circular arrow in the label's leading spaces.
        const ImVec2 a = ImGui::GetItemRectMin();
        const float h = ImGui::GetItemRectSize().y;
        const ImVec2 c(a.x + ImGui::GetStyle().FramePadding.x + 6, a.y + h / 2);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
        // The angles run clockwise on screen, since y grows downwards, and the gap between 5.6 and
        // 0.6 radians keeps the circle open.
        dl->PathArcTo(c, 5, 0.6f, 5.6f, 12);
        dl->PathStroke(col, false, 1.5f);
        // Its head at the open end, along the turn, so it reads as an arrow and not a letter.
        const float e = 5.6f, cs = std::cos(e), sn = std::sin(e);
        const ImVec2 tip(c.x + 5 * cs, c.y + 5 * sn);
        dl->AddTriangleFilled(ImVec2(tip.x - sn * 3.5f, tip.y + cs * 3.5f), ImVec2(tip.x + cs * 3, tip.y + sn * 3),
                              ImVec2(tip.x - cs * 3, tip.y - sn * 3), col);
    }
    // Still refers to the Refresh button: draw list calls add no item. The flag keeps the tooltip
    // working while no card is loaded and the button is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Read the card again. No backup is created.");
    // Saving in place needs real changes and a writable file. Save Card As needs neither, which
    // makes it the way out for a read-only card.
    if (flow_button("Save Card", v.dirty && v.loaded && v.writable && v.card.structure_ok, used, W))
        request_save(slot, false);
    if (flow_button("Save Card As", editable(v), used, W)) request_save(slot, true);
    if (!v.reason.empty()) {
        ImGui::TextWrapped("Unavailable: %s", v.reason.c_str());
    } else if (v.loaded) {
        if (v.card.formatted) ImGui::TextColored(ImVec4(0.35f, 0.85f, 0.55f, 1.0f), "Valid card");
        else ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.35f, 1.0f), "Damaged card");
        ImGui::SameLine(0, 0);
        ImGui::Text(" | %d / 15 blocks free", v.card.free_blocks);
        if (v.read_only) ImGui::TextDisabled("Disk file is read-only: use Save Card As.");
        for (const std::string& s : v.card.messages) ImGui::TextWrapped("%s", s.c_str());
        for (const std::string& s : v.card.notes) ImGui::TextWrapped("%s", s.c_str());
        // The fifteen blocks.
        const float d = std::clamp((ImGui::GetContentRegionAvail().x - 42) / 15, 2.0f, 22.0f);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int b = 0; b < 15; ++b) {
            if (b) ImGui::SameLine(0, 3);
            const ImVec2 o = ImGui::GetCursorScreenPos();
            dl->AddRectFilled(o, ImVec2(o.x + d, o.y + d),
                              v.card.block_used[b] ? IM_COL32(60, 160, 130, 255) : ImGui::GetColorU32(ImGuiCol_FrameBg),
                              3);
            ImGui::PushID(b);
            ImGui::Dummy(ImVec2(d, d));
            ImGui::PopID();
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Block %d: %s", b + 1, v.card.block_used[b] ? "Used" : "Free / deleted");
        }
        const float table_h = std::max(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
        if (ImGui::BeginTable("saves", 3,
                              ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                              ImVec2(0, table_h))) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
            ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
            ImGui::TableHeadersRow();
            for (size_t i = 0; i < v.card.saves.size(); ++i) {
                const cardview::Save& s = v.card.saves[i];
                ImGui::PushID(int(i));
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                const ImVec2 cell = ImGui::GetCursorPos();
                icon(s);
                // Goes back to the start of the cell so the selectable covers the icon and the
                // whole row. Its height of at least 36 leaves room for the 32-pixel icon.
                ImGui::SetCursorPos(cell);
                const float h = std::max(2 * ImGui::GetTextLineHeightWithSpacing(), 36.0f);
                if (ImGui::Selectable("##save", v.selected == int(i),
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                                      ImVec2(0, h)))
                    v.selected = int(i);
                // Attaches to the selectable just submitted, so no other item may come between
                // them. ImGui copies the payload bytes, which is why a local variable is enough.
                if (editable(v) && ImGui::BeginDragDropSource()) {
                    const cardview::Drag d{slot, uint64_t(i), v.revision};
                    ImGui::SetDragDropPayload("PS1_CARD_SAVE", &d, sizeof d);
                    ImGui::TextUnformatted(s.title.c_str());
                    ImGui::Text("Copy %zu block(s)", s.blocks.size());
                    ImGui::EndDragDropSource();
                }
                if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) v.selected = int(i);
                if (ImGui::BeginPopupContextItem("save_actions")) {
                    // The menu actions work on the pane's selection, so the row under the menu is
                    // selected before one of them runs.
                    v.selected = int(i);
                    if (ImGui::MenuItem(slot ? "Copy to Card 1" : "Copy to Card 2", nullptr, false, editable(v)))
                        copy_selected(slot);
                    if (ImGui::MenuItem("Export", nullptr, false, editable(v))) request_export(slot);
                    if (ImGui::MenuItem("Delete from draft", nullptr, false, editable(v))) request_delete(slot);
                    if (ImGui::MenuItem("Details")) details_slot = slot, details = true;
                    ImGui::EndPopup();
                }
                ImGui::TableNextColumn();
                const float cw = ImGui::GetContentRegionAvail().x;
                ImGui::TextUnformatted(fit(s.title, cw).c_str());
                ImGui::TextDisabled("%s", fit(s.file_name, cw).c_str());
                ImGui::TableNextColumn();
                ImGui::Text("%d", int(s.blocks.size()));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (v.card.saves.empty() && v.card.formatted)
            ImGui::TextDisabled("No saves. Drop a save from the other card here.");
    }
    ImGui::EndChild();
    // The body child that just ended is the last item, so a save can be dropped anywhere on it,
    // including on an empty list.
    if (editable(v) && ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PS1_CARD_SAVE"))
            if (p->DataSize == int(sizeof(cardview::Drag))) {
                cardview::Drag d;
                // The payload is raw bytes, so cardview::Drag has to stay a plain structure
                // without strings or other owned memory.
                std::memcpy(&d, p->Data, sizeof d);
                // A drop on the card the save came from does nothing.
                if (d.slot != slot) copy_entry(d, slot);
            }
        ImGui::EndDragDropTarget();
    }
    const bool sel = v.selected >= 0;
    used = 0;
    if (flow_button("Export", sel && editable(v), used, W)) request_export(slot);
    if (flow_button("Import", editable(v), used, W)) request_import(slot);
    if (flow_button(slot ? "Copy to Card 1" : "Copy to Card 2", sel && editable(v), used, W)) copy_selected(slot);
    if (flow_button("Delete", sel && editable(v), used, W)) request_delete(slot);
    if (flow_button("Details", sel, used, W)) details_slot = slot, details = true;
    (void)t;
    ImGui::EndChild();
    ImGui::PopID();
}

void dialogs() {
    if (begin_modal("Save details", details, 700)) {
        // Shows whatever is selected in that slot now, not a copy made when Details was pressed;
        // without a valid selection only the Close button remains.
        const cardview::View& v = cards[details_slot & 1];
        if (v.selected >= 0 && v.selected < int(v.card.saves.size())) {
            const cardview::Save& s = v.card.saves[v.selected];
            ImGui::TextWrapped("%s", s.title.c_str());
            ImGui::Separator();
            ImGui::Text("Memory Card: %d", details_slot + 1);
            ImGui::Text("Path: %s", v.path.c_str());
            ImGui::Text("PS1 file: %s", s.file_name.c_str());
            ImGui::Text("Game ID: %s", s.game_id.c_str());
            ImGui::Text("Region: %s", s.region.c_str());
            ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(s.size), s.blocks.size(),
                        s.icon_frames.size());
            ImGui::Text("Structure: %s",
                        v.card.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
            ImGui::TextDisabled("PS1 cards do not store per-save modification dates.");
            if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) ImGui::TextUnformatted(s.raw_title.c_str());
        }
        if (ImGui::Button("Close")) details = false, ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (begin_modal("Save Card confirmation", save_prompt.open, 600)) {
        const cardview::View& v = cards[save_prompt.slot & 1];
        ImGui::Text("Save Memory Card %d?", save_prompt.slot + 1);
        ImGui::TextWrapped("%s", save_prompt.path.empty() ? v.path.c_str() : save_prompt.path.c_str());
        ImGui::TextWrapped(
            "Write this complete card draft after validation and verified backups? Existing Save As targets are never "
            "overwritten.");
        if (ImGui::Button("Cancel", ImVec2(120, 0))) save_prompt.open = false;
        ImGui::SameLine();
        if (ImGui::Button("Save", ImVec2(120, 0))) confirm_save();
        // Covers both buttons, as confirm_save() clears the flag before it does anything else.
        if (!save_prompt.open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (begin_modal("Delete save from draft", delete_prompt.open, 0)) {
        ImGui::Text("Delete from Memory Card %d draft?", delete_prompt.slot + 1);
        ImGui::Text("%s\n%s", delete_prompt.title.c_str(), delete_prompt.file_name.c_str());
        ImGui::TextUnformatted("The disk file stays unchanged until Save Card.");
        if (ImGui::Button("Cancel", ImVec2(120, 0))) delete_prompt.open = false;
        ImGui::SameLine();
        if (ImGui::Button("Delete", ImVec2(120, 0))) confirm_delete();
        if (!delete_prompt.open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // A guard alone is not enough: the question is put only while the guarded draft is dirty.
    const bool asking = guard.action != NEXT_NONE && cards[guard.slot & 1].dirty;
    if (begin_modal("Unsaved card changes", asking, 650)) {
        const cardview::View& v = cards[guard.slot & 1];
        guard.shown = true;
        ImGui::Text("Memory Card %d has unsaved changes.", guard.slot + 1);
        ImGui::TextWrapped("%s", v.path.c_str());
        ImGui::TextUnformatted("Save the draft before closing or opening another card?");
        // Forgets the whole waiting step, including a copy that was to follow the opening of a
        // card.
        if (ImGui::Button("Keep Editing")) guard = Guard{};
        ImGui::SameLine();
        if (ImGui::Button("Discard Changes")) discard_guard_slot();
        ImGui::SameLine();
        ImGui::BeginDisabled(!(v.card.structure_ok && v.loaded && v.writable));
        if (ImGui::Button("Save and Continue")) save_guard_slot();
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Save As and Continue")) {
            const int slot = guard.slot;
            // The guard stays pending while the file is chosen. A cancelled picker or a failed
            // save leaves it so, and the question remains.
            pick(1, v.path, [slot](const std::string& p) {
                if (save_now(slot, p)) continue_guard();
            });
        }
        // After an answer the guard may already point at the other dirty card; the dialog then
        // stays open and asks about that one.
        if (guard.action == NEXT_NONE || !cards[guard.slot & 1].dirty) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void window() {
    const float s = scale();
    const ImVec2 disp = ImGui::GetIO().DisplaySize;
    const ImVec2 D(disp.x - 24, disp.y - 24);
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(D.x, 620 * s), std::min(D.y, 330 * s)), D);
    ImGui::SetNextWindowSize(ImVec2(std::min(D.x, 1280 * s), std::min(D.y, 840 * s)), ImGuiCond_Appearing);
    centre_next(0);
    const char* name = "Memory Card Manager";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    bool keep = true;
    // The close box and Esc ask about unsaved drafts first. A pressed close box
    // already ended this frame's popup, which opens again next frame while drafts ask.
    if (!ImGui::BeginPopupModal(name, &keep, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        if (!keep) request_close(NEXT_CLOSE);
        return;
    }
    // While a question is open, Esc does not start a close request, which would replace the guard
    // that is waiting.
    const bool asking = guard.action != NEXT_NONE || save_prompt.open || delete_prompt.open;
    if (escape_pressed && !asking) request_close(NEXT_CLOSE);
    // Cleared even when ignored, so an Esc pressed during a question does not close the manager
    // after it is answered.
    escape_pressed = false;
    ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
    if (ImGui::CollapsingHeader("Backup locations (required before Save)")) {
        ImGui::TextWrapped(
            "Choose two different folders, on separate disks where you can. Opening cards creates no backups. Existing "
            "backup versions are verified and reused.");
        for (int i = 0; i < 2; ++i) {
            const char* folder = api && service ? api->backup_folder(service, i) : nullptr;
            ImGui::PushID(i);
            ImGui::Text("%s: %s", i ? "Secondary" : "Primary", folder && *folder ? folder : "Not configured");
            ImGui::SameLine();
            if (ImGui::SmallButton("Choose backup folder")) {
                // This callback runs outside run_pending_pick() and so catches its own errors. A
                // null path means that no folder was chosen.
                ui_pick_folder(s_model, "Memory card backup folder", [i](const char* p) {
                    if (!p) return;
                    try {
                        set_backup_folder(i, p);
                    } catch (const std::exception& e) { notice = e.what(); }
                });
            }
            ImGui::PopID();
        }
    }
    const float sp = ImGui::GetStyle().ItemSpacing.x;
    const float canvas_h = std::max(70.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
    ImGui::BeginChild("cards_canvas", ImVec2(0, canvas_h), false, ImGuiWindowFlags_HorizontalScrollbar);
    // Each pane is at least 280 scaled pixels wide. With scale 1 and spacing 8, a canvas of 808
    // gives 400 each, while one of 500 still gives 280 each and scrolls sideways.
    const float pw = (std::max(560 * s + sp, ImGui::GetContentRegionAvail().x) - sp) / 2;
    const float ph = std::max(60.0f, ImGui::GetContentRegionAvail().y);
    pane(0, ImVec2(pw, ph));
    ImGui::SameLine(0, sp);
    pane(1, ImVec2(pw, ph));
    ImGui::EndChild();
    if (!notice.empty()) {
        ImGui::TextUnformatted(fit(notice, ImGui::GetContentRegionAvail().x).c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", notice.c_str());
    }
    dialogs();
    // A button or dialog in this frame may have cleared open; the popup is a separate ImGui state
    // and has to be closed as well.
    if (!open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void print_state() {
    PSX_D(DBG, "cards open=%d guard=%d asking=%d notice=%s\n", open, guard.action,
          guard.action != NEXT_NONE && cards[guard.slot & 1].dirty, notice.c_str());
    for (int i = 0; i < 2; ++i) {
        const cardview::View& v = cards[i];
        std::string saves;
        for (const cardview::Save& s : v.card.saves)
            saves += " [" + s.file_name + " " + std::to_string(s.blocks.size()) + "]";
        PSX_D(DBG, "card%d loaded=%d dirty=%d free=%d saves=%zu%s\n", i + 1, v.loaded, v.dirty, v.card.free_blocks,
              v.card.saves.size(), saves.c_str());
    }
}

}  // namespace

// Drafts count only while the manager is open.
bool any_dirty(void) { return open && (cards[0].dirty || cards[1].dirty); }

// Starts from a clean state by destroying any earlier service first. A missing or different
// interface version returns false. Cards that fail to load do not: the manager opens anyway, and
// the panes show the reasons.
bool open_from_model(LauncherModel* m) {
    notice.clear();
    details = false, exit_ready = false;
    shutdown();
    if (!m || !m->game.card_service || m->game.card_service->version != 1) return false;
    api = m->game.card_service;
    service = api->create ? api->create() : nullptr;
    if (!service) {
        notice = "Cannot create card service";
        return false;
    }
    load(0, launcher_model_card_path(m, 0));
    load(1, launcher_model_card_path(m, 1));
    restore_backup_folders();
    open = true;
    return true;
}

void note_event(const SDL_Event& e) {
    // The key's press and release can come in one frame, before the widgets would see it.
    if (open && !builtin_picker_open() && e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.sym == SDLK_ESCAPE)
        escape_pressed = true;
}

void draw(LauncherModel* m) {
    s_model = m;
    // The built-in browser is a modal of its own; the manager comes back once it closes.
    if (!open || builtin_picker_open()) return;
    try {
        window();
    } catch (const std::exception& e) { notice = e.what(); }
}

// Returns true when the program has to hold back its exit. The unsaved-changes question is then on
// screen, and exit_ready reports when it has been settled.
bool divert_close(void) {
    if (!any_dirty()) return false;
    request_close(NEXT_EXIT);
    return !exit_ready;
}

void shutdown(void) {
    // The service has to be destroyed while both pointers are still set; the views hold copies and
    // can be cleared afterwards.
    if (api && service && api->destroy) api->destroy(service);
    api = nullptr, service = nullptr;
    for (cardview::View& v : cards) v = cardview::View{};
    open = details = exit_ready = false;
    notice.clear();
    picker = Picker{};
    guard = Guard{};
    save_prompt = SavePrompt{};
    delete_prompt = DeletePrompt{};
}

void run_pending_pick(LauncherModel* m) {
    if (!picker.pending) return;
    Picker p = std::move(picker);
    // Emptied before the file picker starts, so a callback may queue another selection through
    // pick().
    picker = Picker{};
    static const char* const kTitles[] = {"Open Card", "Save Card As", "Export PS1 save", "Import PS1 save"};
    PickRequest r;
    // Save As and export choose a target and use kind 1; opening a card and importing choose an
    // existing file and use kind 0.
    r.kind = p.kind == 1 || p.kind == 2 ? 1 : 0;
    r.title = kTitles[p.kind & 3];
    if (p.kind <= 1) r.patterns = {"*.mcd", "*.mcr", "*.mc", "*.srm"}, r.description = "PS1 memory cards";
    else r.patterns = {"*.mcs"}, r.description = "PS1 single saves";
    r.start_path = p.path;
    auto done = std::move(p.done);
    r.on_pick = [done](const char* path) {
        // A cancelled choice ends here without touching any state, so a pending guard goes on
        // waiting.
        if (!path || !*path || !done) return;
        try {
            done(path);
        } catch (const std::exception& e) { notice = e.what(); }
    };
    ui_pick(m, std::move(r));
}

// Shortens text until it fits with three dots. Cuts fall only before the first byte of a UTF-8
// character: for the bytes 41 C3 A9, n goes from 3 past A9 and C3 to 1 and keeps "A". If nothing
// fits, the dots are returned even when they are too wide.
std::string fit(const std::string& text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    size_t n = text.size();
    while (n > 0) {
        do --n;
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80);
        const std::string cut = text.substr(0, n) + "...";
        if (ImGui::CalcTextSize(cut.c_str()).x <= width) return cut;
    }
    return "...";
}

// Runs one text command through the same functions as the buttons. False means the command is
// unknown; a known command that fails returns true and leaves its error in the notice. Slots count
// from 0, and paths may contain spaces, as they run to the end of the line.
bool script_command(LauncherModel* m, const char* cmd) {
    if (std::strncmp(cmd, "cards", 5)) return false;
    const char* a = cmd + 5;
    try {
        int slot = 0, n = 0;
        char text[1024] = "";
        if (!std::strcmp(a, "-open")) PSX_D(DBG, "card manager open: %d\n", open_from_model(m));
        else if (std::sscanf(a, "-select:%d:%d", &slot, &n) == 2) cards[slot & 1].selected = n;
        else if (std::sscanf(a, "-copy:%d", &slot) == 1) copy_selected(slot & 1);
        else if (std::sscanf(a, "-delete:%d", &slot) == 1) request_delete(slot & 1);
        else if (std::sscanf(a, "-export:%d", &slot) == 1) request_export(slot & 1);
        else if (std::sscanf(a, "-import:%d", &slot) == 1) request_import(slot & 1);
        else if (!std::strcmp(a, "-delete-confirm")) confirm_delete();
        else if (std::sscanf(a, "-save:%d", &slot) == 1) request_save(slot & 1, false);
        else if (!std::strcmp(a, "-save-confirm")) confirm_save();
        else if (std::sscanf(a, "-backup:%d:%1023[^\n]", &n, text) == 2) set_backup_folder(n ? 1 : 0, text);
        else if (std::sscanf(a, "-open-file:%d:%1023[^\n]", &slot, text) == 2)
            request_replace(slot & 1, NEXT_REPLACE, text, nullptr);
        else if (!std::strcmp(a, "-close")) request_close(NEXT_CLOSE);
        else if (!std::strcmp(a, "-keep")) guard = Guard{};
        else if (!std::strcmp(a, "-discard")) discard_guard_slot();
        else if (!std::strcmp(a, "-save-continue")) save_guard_slot();
        else if (!std::strcmp(a, "-dump")) print_state();
        else return false;
    } catch (const std::exception& e) { notice = e.what(); }
    return true;
}

}  // namespace card_manager_ui
