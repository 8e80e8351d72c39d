// The native save import job: a check of a chosen card file, or the import
// of one save from it, on its own worker thread.
#pragma once
#include <string>
#include <vector>

#include "launcher/app/launcher_commit.h"
#include "launcher/app/launcher_model.h"

struct SaveImportState {
    LauncherModCommitJob job;
    const VantroLauncherCSaveImportHooks* hooks = nullptr;
    int source = 0;
    int entry = 0;
    bool import = false;
    bool close_after = false;
    static int run(void* ctx, const char* path);
    static const char* error(void* ctx);
};

// The frame loop's save import while it runs; null before and after.
extern SaveImportState* s_save_import;

// Card images: the saves one holds, and one save copied into another card
// (the destination's previous file kept as ".bak"). Empty text on success.
struct CardSave {
    int first;  // directory slot 1..15
    int blocks;
    char name[21];
};
std::string card_list_saves(const std::string& bytes, std::vector<CardSave>* out);
std::string card_import_save(const std::string& source, int first, const char* dest_path);
