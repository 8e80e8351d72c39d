// The overlay worker: at start-up one thread decides where captured guest
// code is stored, switches capture and its history on, initialises the
// loader, resolves the compiler and configures the autocompile, while the
// main thread brings up the window and the launcher.
#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace ovworker {

struct OverlayWorkerInputs {
    std::filesystem::path exe_dir;
    std::filesystem::path project_root;
    std::string serial;
    bool capture_history = false;
    std::string capture_persist_dir;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    std::string game_toml;  // the title configuration as main used it ("" none)
    std::string autocompile_cmd;
    std::string autocompile_cmd_tcc;
    // Compile the capture an earlier session left before this one plays (main's start only).
    bool compile_earlier_capture = false;
};

// Runs the worker on its own thread; join rethrows what it threw.
void overlay_worker_start(const OverlayWorkerInputs& in);
void overlay_worker_join();
bool overlay_worker_started();
// True once the worker's thread has finished (or none was started); the join then does not wait.
bool overlay_worker_done();
// Main thread, after the join: starts the compile of the capture an earlier
// session left (unless the store holds nothing new) and returns at once; the
// frames commit what it publishes.
void overlay_worker_compile_earlier_capture();
// The worker's body (tests call it on their own thread).
void overlay_worker_run(const OverlayWorkerInputs& in);

std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path& base, const std::string& text);
// The capture store as the environment, the environment files and the defaults
// name it; from (when given) receives the environment file that named it.
std::filesystem::path overlay_capture_store(const OverlayWorkerInputs& in, std::filesystem::path* from = nullptr);
// True when the store may be replaced: absent, or a capture file as the writer leaves it.
bool capture_store_replaceable(const std::filesystem::path& store);
// The compiler the toolchain names ("" none); throws std::runtime_error on a broken reference.
std::string resolve_overlay_compiler_path(const std::filesystem::path& toolchain);

}  // namespace ovworker
