// The generic runtime's commit: the stock image proven, the selection
// validated, the activation identity taken over every active byte, the
// selection file published, and only then the context marked committed.
#include <fstream>
#include <map>

#include "mods/package/mod_state_publish.h"
#include "mods/vmod/vmod_runtime.h"
#include "psx_digest.h"

namespace VantroMod {

namespace fs = std::filesystem;

namespace {

// Limits for one folder walk. Subfolders count as entries, depth 0 is the folder's direct
// children, and 0x10000000 bytes is 256 MiB.
constexpr size_t tree_max_entries = 4096;
constexpr int tree_max_depth = 16;
constexpr uintmax_t tree_max_bytes = 0x10000000;
constexpr const char* content_refused =
    "Active mod contents are linked, unsupported, unreadable or exceed package limits";

// Two lower-case digits per byte, high half first: 0xA5 gives "a5". The commit compares this text
// exactly with the expected digest.
std::string hex(const uint8_t* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

}  // namespace

bool sha256_file(const fs::path& path, std::string& digest, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "Cannot read original image or resource";
        return false;
    }
    VmodSha256Ctx ctx;
    vmod_sha256_init(&ctx);
    std::vector<char> block(65536);
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        // The last block is usually short, and that read sets the fail state as well as end of
        // file, so gcount decides what to hash. A 70000-byte file is hashed as 65536 and then 4464
        // bytes.
        if (in.gcount() > 0) vmod_sha256_update(&ctx, block.data(), uint64_t(in.gcount()));
    }
    // The loop also ends on a read error; without this test a partly read file would give a
    // plausible digest.
    if (!in.eof()) {
        if (error) *error = "Original image or resource read failed";
        return false;
    }
    uint8_t out[32];
    vmod_sha256_final(&ctx, out);
    digest = hex(out, 32);
    return true;
}

// Returns the text in double quotes with backslash, quote, tab, newline and carriage return
// escaped, so a Windows path such as C:\mods is written with its backslash doubled.
std::string quote_toml(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + '"';
}

// Appends a description of a file or folder to the identity input: "file" and its digest, or
// "directory", the file count and then each relative path with its digest. The location itself is
// not included, so moving the same content does not change the identity.
bool identity_content(const fs::path& path, std::vector<uint8_t>& buffer, std::string& error) {
    // Set in advance so that the plain false returns below carry this message; sha256_file
    // replaces it when a read fails.
    error = content_refused;
    std::error_code ec;
    if (path.empty() || is_link(path)) return false;
    fs::file_status st = fs::symlink_status(path, ec);
    std::string digest;
    if (!ec && fs::is_regular_file(st)) {
        if (!sha256_file(path, digest, &error)) return false;
        identity_text(buffer, "file");
        identity_text(buffer, digest);
        return true;
    }
    if (ec || !fs::is_directory(st)) return false;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    // Refuses a file system root, which would mean walking a whole drive.
    if (ec || absolute == absolute.root_path()) return false;

    // The map sorts by relative path, since the order in which a directory iterator returns
    // entries is unspecified and would otherwise leak into the identity.
    std::map<std::string, fs::path> files;
    size_t entries = 0;
    uintmax_t total = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (entries == tree_max_entries || it.depth() > tree_max_depth) return false;
        ++entries;
        const fs::directory_entry& e = *it;
        if (e.is_symlink(ec) || ec) return false;
        // Folders count towards the entry limit but add nothing to the identity, so an empty
        // subfolder leaves it unchanged.
        if (e.is_directory(ec)) continue;
        if (ec || !e.is_regular_file(ec)) return false;
        uintmax_t size = e.file_size(ec);
        // Comparing with the remaining room avoids overflow in total + size. With 200 MiB counted,
        // 56 MiB remain, so a 60 MiB file is refused.
        if (ec || size > tree_max_bytes - total) return false;
        total += size;
        std::string rel = path_utf8(e.path().lexically_relative(path));
        if (rel.empty() || rel.compare(0, 2, "..") == 0) return false;
        // Uses one separator in the hashed paths, so Windows and other systems agree on them.
        for (char& c : rel)
            if (c == '\\') c = '/';
        files[rel] = e.path();
    }
    // An iterator error ends the loop just as reaching the end does, so it has to be told apart
    // here.
    if (ec) return false;
    identity_text(buffer, "directory");
    identity_text(buffer, std::to_string(files.size()));
    for (const auto& [rel, file] : files) {
        if (!sha256_file(file, digest, &error)) return false;
        identity_text(buffer, rel);
        identity_text(buffer, digest);
    }
    return true;
}

// The order of the fields is part of the result: reordering, adding or dropping one changes the
// identity for the same selection. Packages with no feature in force contribute nothing.
bool activation_identity(Runtime& r, std::array<uint8_t, 32>& out, std::string& error) {
    std::vector<uint8_t> input;
    identity_text(input, identity_domain_tag);
    identity_text(input, r.game_id);
    identity_text(input, r.rom_sha256);
    for (const auto& [id, versions] : r.catalog) {
        const Package* p = selected_package(r, id);
        if (!p || p->features.empty()) continue;
        std::vector<const Feature*> enabled;
        for (const Feature& f : p->features)
            if (in_force(r, *p, f)) enabled.push_back(&f);
        if (enabled.empty()) continue;
        identity_text(input, "package");
        identity_text(input, p->id);
        identity_text(input, p->version);
        // The whole package folder is hashed, not just what the enabled features use, so any
        // changed file in it gives a new identity.
        if (!identity_content(p->directory, input, error)) return false;
        for (const Feature* f : enabled) {
            const FeatureSelection& s = feature_selection(r, *p, f->id);
            identity_text(input, "feature");
            identity_text(input, f->id);
            for (const Option& o : p->options) {
                if (o.feature != f->id) continue;
                auto v = s.values.find(o.id);
                identity_text(input, "option");
                identity_text(input, o.id);
                // The effective value is hashed, so leaving an option alone and choosing its
                // default explicitly give the same identity.
                identity_text(input, v == s.values.end() ? o.default_value : v->second);
            }
            for (const Resource& res : p->resources) {
                if (res.feature != f->id) continue;
                identity_text(input, "resource");
                identity_text(input, res.id);
                auto chosen = s.resources.find(res.id);
                if (chosen != s.resources.end() && !chosen->second.empty()) {
                    if (!identity_content(utf8_path(chosen->second), input, error)) return false;
                } else {
                    // Marks the missing choice, so an unselected resource still has its place in
                    // the input.
                    identity_text(input, "unselected");
                }
            }
        }
    }
    psx_sha256_compute(input.data(), input.size(), out.data());
    return true;
}

// Checks everything before it writes anything: image digest, validation, then identity. A refusal
// at any of these leaves state.toml as it was.
bool mod_runtime_commit(const fs::path& source_image, std::string* error) {
    Runtime& r = active();
    auto fail = [&](const std::string& message) {
        r.last_error = message;
        if (error) *error = message;
        return false;
    };
    if (!r.initialized || source_image.empty())
        return fail("A verified original ROM is required before activating mods.");
    std::string digest, why;
    if (!sha256_file(source_image, digest, &why)) return fail(why);
    if (digest != r.rom_sha256) return fail("The selected ROM does not match this mod catalog target.");
    // Validated afresh, because options, features and resources may have changed since the last
    // result.
    r.validation = validate(r);
    if (!r.validation.ok) return fail("Resolve the highlighted mod conflicts before Play.");
    std::array<uint8_t, 32> identity{};
    // Building the input allocates and converts paths, both of which can throw; this turns that
    // into an ordinary failure with a message.
    try {
        if (!activation_identity(r, identity, why)) return fail(why);
    } catch (...) { return fail("Cannot allocate or inspect active mod identity"); }
    std::error_code root_error;
    // An error here is kept and reported after the publish attempt, where it takes precedence over
    // the publisher's own error.
    fs::create_directories(r.root, root_error);
    const fs::path state = r.root / "state.toml";
    if (is_link(state)) return fail("Mod state paths cannot be links");
    using PSXVantroV4::StatePublishStage;
    PSXVantroV4::StatePublishResult published = PSXVantroV4::publish_state_file(state, state_text(r));
    if (published.stage == StatePublishStage::open) return fail("cannot write mod state");
    if (published.stage == StatePublishStage::write) return fail("cannot finish writing mod state");
    if (!published.ok() || root_error) {
        std::error_code e = root_error ? root_error : std::error_code(published.error, std::generic_category());
        return fail("cannot publish mod state: " + e.message());
    }
    // These change together, after the state file is in place, so a failed publish leaves the
    // earlier identity and committed flag as they were. vmod_activate relies on committed.
    r.active_validation = r.validation;
    r.identity = identity;
    r.committed = true;
    r.last_error.clear();
    return true;
}

}  // namespace VantroMod
