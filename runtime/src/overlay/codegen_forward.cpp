// Forwarding to a product build of the same project, the hand-over of the
// disc choice and the settings, and the relaunch that ends a set-up run.
#include <fcntl.h>
#include "common/log.h"
#include "common/process_exit.h"
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/plat_path.h"
#include "platform/plat_proc.h"
#include "overlay/codegen_host.h"
#include "platform/plat_file_stream.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace cghost {

namespace {

// An empty string also counts as blank, because find_first_not_of then finds nothing, so a missing
// disc.cfg and one holding only whitespace are treated alike.
bool only_blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// At most max bytes from the start of the file: a sidecar longer than that is cut.
std::string read_head(const std::string& path, size_t max) {
    std::ifstream in = plat_file_ifstream(path, std::ios::binary);
    std::string s(max, '\0');
    in.read(s.data(), std::streamsize(max));
    // Shrinks the buffer to what was really read; a file that cannot be opened gives a count of 0
    // and so an empty string, not max zero bytes.
    s.resize(size_t(in.gcount()));
    return s;
}

// The first line of a sidecar, resolved to an existing file.
std::string resolved_line(const std::string& file) {
    // Empty means either that there is no such line or that the file it names is gone; callers
    // need not tell the two apart.
    std::string line = read_first_line(file, 1099), out;
    return !line.empty() && absolutize_existing_file(&out, line) ? out : std::string();
}

// A join that fails, for instance over the 1100 limit, gives an empty string, so callers whose
// next step depends on the path test it for empty first.
std::string in_dir(const std::string& dir, const char* name) {
    std::string p;
    return join_path(&p, 1100, dir, name) ? p : std::string();
}

std::string cwd_path() {
    std::error_code ec;
    return fs::current_path(ec).string();
}

}  // namespace

// True when the product should be told to open its launcher. The options are compared whole, and
// one match anywhere in argv settles it: a player who already chose for or against a launcher, or
// asked for a run without a window, is not overruled.
bool handover_adds_launcher(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i]; ++i)
        for (const char* o : {"--launcher", "--no-launcher", "--headless", "--headless-opengl", "--hidden-window"})
            if (!std::strcmp(argv[i], o)) return false;
    if (host_getenv("PSX_NO_LAUNCHER")) return false;
    return !host_env_on("PSX_HEADLESS");
}

// Fills a gap only. The product's own disc.cfg wins if it holds anything but whitespace, and
// nothing is done when both paths are the same file. Inner line breaks survive the trim, so a list
// of several discs is handed over whole.
void sync_project_disc_cfg_to_product(const std::string& product) {
    const HostState& h = host_state();
    if (h.project_root.empty()) return;
    const std::string mine = in_dir(dirname_copy(product), "disc.cfg"), ours = in_dir(h.project_root, "disc.cfg");
    if (mine.empty() || ours.empty() || host_paths_same_file(mine, ours)) return;
    if (is_file(mine) && !only_blank(read_head(mine, 8239))) return;
    // The window is two bytes larger than the 8237 that host_persist_setup_discs allows for a
    // joined list, so a list stored there is not cut here.
    std::string text = read_head(ours, 8239);
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
    if (!text.empty()) write_line_file(mine, text);
}

// Copies settings.toml beside the product once. The text goes to a temporary file first and gets
// its real name only when complete, so the product cannot meet a half-written file. Failure is
// logged and does not stop the caller.
void sync_project_settings_to_product(const std::string& product) {
    const HostState& h = host_state();
    if (h.project_root.empty()) return;
    const std::string ours = in_dir(h.project_root, "settings.toml"),
                      mine = in_dir(dirname_copy(product), "settings.toml");
    if (ours.empty() || mine.empty() || !is_file(ours)) return;
    std::error_code ec;
    // symlink_status does not follow the link, so even a link that leads nowhere counts as
    // existing settings and is left alone.
    if (host_paths_same_file(ours, mine) || fs::exists(fs::symlink_status(mine, ec))) return;
    const std::string tmp = mine + ".setup.tmp";
    if (tmp.size() > 1249) return;
    bool ok = false;
    int in = -1;
    if (plat_file_open_read(ours.c_str(), &in) != 0) in = -1;
    // With O_EXCL an existing temporary file makes the open fail. Then out stays -1, nothing is
    // written, and the clean-up below does not remove a file this call did not create.
    const int out = in >= 0 ? ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1;
    if (out >= 0) {
        ok = true;
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n == 0) break;
            // A short write is treated like an error; the copy is dropped rather than resumed.
            if (n < 0 || ::write(out, buf, size_t(n)) != n) {
                ok = false;
                break;
            }
        }
        // The data is flushed to disk before the rename, so the final name does not appear ahead
        // of its content. Here and at the close the call stands left of the && so that it runs
        // even after a failed copy.
        ok = ::fsync(out) == 0 && ok;
        ok = ::close(out) == 0 && ok;
        // Never over a settings file that appeared meanwhile.
        ok = ok && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, mine.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (in >= 0) ::close(in);
    if (!ok) {
        if (out >= 0) ::unlink(tmp.c_str());
        PSX_W(CODEGEN, "could not hand settings.toml to the product\n");
    }
}

// The product's path replaces argv[0] and the player's arguments follow unchanged. For example,
// "host --foo" becomes "product --foo --launcher" when no option or environment setting rules the
// launcher out.
std::vector<std::string> forward_argv(const std::string& product, int argc, char** argv) {
    std::vector<std::string> out = {product};
    for (int i = 1; i < argc && argv[i]; ++i) out.emplace_back(argv[i]);
    if (handover_adds_launcher(argc, argv)) out.emplace_back("--launcher");
    return out;
}

// On success this does not return, since the product replaces the process image. A plain return
// means no hand-over took place, and the caller carries on as the set-up host.
void psxvantro_codegen_host_forward_if_built(int argc, char** argv, const PsxCodegenConfig* cfg) {
    // Looked for before the other checks, so the self-check also runs when forwarding is switched
    // off or the host is not usable.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && !std::strcmp(argv[i], "--setup-selfcheck")) psx_exit(setup_selfcheck(cfg));
    if (!host_usable(cfg) || host_env_on("PSXVANTRO_NO_FORWARD")) return;
    host_reset(cfg);
    if (host_env_on(cfg->force_setup_env && *cfg->force_setup_env ? cfg->force_setup_env : "PSXVANTRO_FORCE_SETUP"))
        return;
    if (psxvantro_codegen_host_sources_missing(cfg) || host_state().project_root.empty() || !resolve_build_paths())
        return;
    const std::string product = host_state().exe_path;
    if (!is_file(product)) return;
    // The product build itself never forwards.
    const std::string& self = plat_path_executable();
    if (self.empty() || host_paths_same_file(self, product)) return;
    PSX_I(CODEGEN, "setup host forwarding to product build:\n  %s\n", product.c_str());
    // Both hand-overs must come before the exec, because no code of this process runs after it
    // succeeds.
    sync_project_disc_cfg_to_product(product);
    sync_project_settings_to_product(product);
    // The product takes this process's place, so whoever started the set-up
    // host waits for the game and sees its exit code.
    const std::string root = host_state().project_root;
    // Keeps a handle on the start folder so that a failed exec can undo the chdir below. O_CLOEXEC
    // keeps the handle from leaking into the product.
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!root.empty() && ::chdir(root.c_str()) != 0) {
        if (back >= 0) ::close(back);
        return;
    }
    // exec discards this process's stdio buffers, so text not yet flushed would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<std::string> args = forward_argv(product, argc, argv);
    // Reaching the next line means the exec failed.
    const int err = plat_proc_exec(full_path(product), args);
    PSX_E(CODEGEN, "failed to start product exe (error %d: %s)\n", err, std::strerror(err));
    if (back >= 0) {
        if (::fchdir(back) != 0) PSX_W(CODEGEN, "could not return to the start folder\n");
        ::close(back);
    }
}

void psxvantro_codegen_host_relaunch_or_exit(const char* target, const char* disc) {
    if (!target || !target[0]) {
        PSX_W(CODEGEN, "relaunch requested but no path\n");
        psx_exit(1);
    }
    relaunch_to(target, disc);
}

// Ends the process on every path: exit code 0 once the child is started, 1 if it cannot be. The
// disc, settings and BIOS choices are written first, so that they are in place when the child
// starts.
void relaunch_to(const std::string& target, const char* disc) {
    HostState& h = host_state();
    // Sidecars belong beside the product, which need not be the program being started; target
    // stands in only while no product path is known.
    const std::string anchor = h.exe_path.empty() ? target : h.exe_path;
    const std::string cwd = cwd_path();
    const std::string d = disc ? disc : "";
    // A disc passed in overwrites the remembered one in each place. Without one, the project's
    // disc.cfg only fills an empty spot beside the product.
    if (!d.empty()) {
        write_sidecar_near_exe(anchor, "disc.cfg", d);
        write_line_file(in_dir(cwd, "disc.cfg"), d);
        if (!h.project_root.empty()) write_line_file(in_dir(h.project_root, "disc.cfg"), d);
    } else {
        sync_project_disc_cfg_to_product(anchor);
    }
    sync_project_settings_to_product(anchor);
    std::string bios;
    if (!absolutize_existing_file(&bios, h.wizard_bios)) {
        bios.clear();
        if (h.wizard_bios_explicit) {
            // An explicit "no BIOS" removes every remembered choice.
            write_sidecar_near_exe(anchor, "bios.cfg", "");
            write_line_file(in_dir(cwd, "bios.cfg"), "");
            if (!h.project_root.empty()) write_line_file(in_dir(h.project_root, "bios.cfg"), "");
            if (!h.build_dir.empty()) write_sidecar_near_exe(in_dir(h.build_dir, h.cfg->exe_basename), "bios.cfg", "");
        } else {
            // With no stated choice, the first remembered path that still exists is taken, the
            // current folder before the project, and is then written to the other places below.
            bios = resolved_line(in_dir(cwd, "bios.cfg"));
            if (bios.empty() && !h.project_root.empty()) bios = resolved_line(in_dir(h.project_root, "bios.cfg"));
        }
    }
    if (!bios.empty()) {
        h.wizard_bios = bios;
        write_sidecar_near_exe(anchor, "bios.cfg", bios);
        write_line_file(in_dir(cwd, "bios.cfg"), bios);
        if (!h.project_root.empty()) write_line_file(in_dir(h.project_root, "bios.cfg"), bios);
    }
    std::vector<std::string> argv;
    if (h.relaunch_is_helper) {
        PSX_I(CODEGEN, "starting deferred rebuild helper\n");
        argv = rebuild_helper_argv(target);
    } else {
        PSX_I(CODEGEN, "relaunching %s\n", target.c_str());
        argv = {full_path(target), "--launcher"};
    }
    HostSpawn how;
    how.cwd = h.project_root;
    how.null_stdin = false;
    // Its own session: the helper outlives this process and waits for it to go.
    how.new_session = true;
    int err;
    const pid_t pid = host_spawn(argv, how, &err);
    std::fflush(stdout);
    std::fflush(stderr);
    if (pid < 0) {
        PSX_W(CODEGEN, "could not start %s (%s)\n", argv[0].c_str(), std::strerror(err));
        psx_exit(1);
    }
    psx_exit(0);
}

}  // namespace cghost
