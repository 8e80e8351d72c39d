/*
 * Screens TOML text in two passes over its bytes and hands it to toml::parse only if nothing was
 * refused. toml_parse_file reads the bytes and passes them on with the path as the name;
 * toml_parse_text runs toml_front_check, then the parser. The check tracks strings, comments and
 * brackets just closely enough to bound depth, key length and estimated cost, and leaves syntax
 * errors to the parser. Large texts share a small store of finished results, guarded by a mutex.
 */
#include "toml_front.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <sstream>
#include <fmt/format.h>

#include "config/toml_util.h"

namespace PSXVantroV4 {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 (overlong forms,
// surrogates and values past U+10FFFF are not well formed).
size_t utf8_sequence(std::string_view s, size_t i) {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise compare as
    // negative.
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    // These bounds apply to the second byte alone. E0 80 80 fails because E0 needs at least A0
    // there (overlong), and ED A0 80 fails because ED allows at most 9F (surrogate U+D800).
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // Must come before the reads at i + 1 and beyond: a C3 as the last byte ends here.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; k++)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// '+' is accepted so that a number such as 1e+5 stays one atom.
bool bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        c == '+';
}

// Counts the parts of dotted runs ("a.b.'c'.d") outside strings and comments;
// a float is a run of two, so only keys and table names come near the limit.
struct DottedRun {
    int parts = 0;
    bool in_bare = false;
    bool can_dot = false;    // an atom just ended (blanks may follow)
    bool after_dot = false;  // a dot waits for its next atom

    void atom_start() {
        // An atom extends the run only if a dot came before it: "a . b" reaches 2, while "a b"
        // starts again at 1.
        parts = after_dot ? parts + 1 : 1;
        after_dot = can_dot = false;
    }
    void atom_end() {
        in_bare = false;
        can_dot = true;
    }
    void reset() { *this = DottedRun{}; }
};

}  // namespace

// The UTF-8 pass comes first, so the second can compare single bytes: in well-formed text, no byte
// of a multi-byte character equals a quote, bracket or line feed.
std::string toml_front_check(std::string_view s) {
    if (s.size() > kTomlMaxBytes)
        return fmt::format("file of {} bytes is larger than the {} bytes a TOML file may have", s.size(),
                           kTomlMaxBytes);
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_sequence(s, i);
        if (n == 0) return fmt::format("invalid UTF-8 at byte {}", i);
        i += n;
    }
    enum class In { text, comment, basic, literal, ml_basic, ml_literal } in = In::text;
    int depth = 0;
    DottedRun run;
    // Where a key may stand: a line's start, a table header, after '{' or a ',' of
    // an inline table. Each part of a key costs the parser a lookup or a new table.
    char open[kTomlMaxDepth + 1];
    bool key_place = true;
    size_t key_parts = 0;
    const auto at = [&](size_t i, std::string_view w) { return s.substr(i, w.size()) == w; };
    // Values start after '=', ',', '[' and '{' outside strings and comments.
    size_t line = 1, line_start = 0, line_values = 0, values = 0, line_work = 0;
    // end_line cannot return from the enclosing function, so it leaves its message here and its
    // callers test it.
    std::string too_long;
    const auto end_line = [&](size_t end) {
        const size_t len = end - line_start;
        // The count is of opening marks, not elements: "a = [1, 2, 3]" gives 4 ('=', '[' and two
        // commas). A line with fewer than two adds no line work, however long it is.
        if (line_values >= 2) {
            // For example, 1000 values on a line of 5000 bytes make 5000000, above the limit of
            // 4194304.
            const size_t work = line_values * len;
            if (work > kTomlMaxLineWork && too_long.empty())
                too_long = fmt::format(
                    "line {} holds {} values in {} bytes, more than one line may (values times bytes "
                    "up to {}); put them on lines of their own",
                    line, line_values, len, kTomlMaxLineWork);
            line_work += work;
        }
        line++;
        line_start = end + 1;
        line_values = 0;
    };
    for (size_t i = 0; i < s.size(); i++) {
        const char c = s[i];
        if (c == '\n') {
            end_line(i);
            if (!too_long.empty()) return too_long;
            // Inside an open bracket or a multi-line string, a new line does not start a key.
            if (depth == 0 && (in == In::text || in == In::comment)) key_place = true;
        }
        switch (in) {
        case In::comment:
            if (c == '\n') in = In::text;
            continue;
        case In::basic:
            // Skips the escaped byte, so that \" does not close the string.
            if (c == '\\') i++;
            else if (c == '"' || c == '\n') {
                in = In::text;
                // The run stays alive after a quoted part, so "a".b counts as two parts.
                run.atom_end();
            }
            continue;
        case In::literal:
            if (c == '\'' || c == '\n') {
                in = In::text;
                run.atom_end();
            }
            continue;
        case In::ml_basic:
            if (c == '\\') i++;
            else if (at(i, "\"\"\"")) {
                i += 2;
                in = In::text;
                // A multi-line string cannot be part of a key, so no run continues across it.
                run.reset();
            }
            continue;
        case In::ml_literal:
            if (at(i, "'''")) {
                i += 2;
                in = In::text;
                run.reset();
            }
            continue;
        case In::text: break;
        }
        if (bare_key_char(c)) {
            if (!run.in_bare) {
                run.atom_start();
                run.in_bare = true;
                // Adds 1 only while a key may stand here: "a.b = 1" adds 2, as '=' clears
                // key_place before the 1.
                key_parts += key_place;
            }
        } else {
            if (run.in_bare) run.atom_end();
            if (c == '.') {
                run.after_dot = true;
                run.can_dot = false;
            } else if (c == '"' || c == '\'') {
                const bool multi = at(i, c == '"' ? "\"\"\"" : "'''");
                if (multi) {
                    run.reset();
                    in = c == '"' ? In::ml_basic : In::ml_literal;
                    i += 2;
                } else {
                    run.atom_start();
                    in = c == '"' ? In::basic : In::literal;
                    key_parts += key_place;
                }
            } else if (c != ' ' && c != '\t') {
                run.reset();
                if (c == '=' || c == ',' || c == '[' || c == '{') line_values++, values++;
                if (c == '#') in = In::comment;
                else if (c == '[' || c == '{') {
                    if (++depth > kTomlMaxDepth)
                        return fmt::format("nesting deeper than {} levels at byte {}", kTomlMaxDepth, i);
                    // Written only after the depth test, so the index stays within
                    // 1..kTomlMaxDepth; slot 0 is unused. In "a = [" the '=' has already cleared
                    // key_place, while "[[t]]" keeps it set through depth 2.
                    open[depth] = c;
                    // A header's brackets hold a key; an array's hold values.
                    key_place = c == '{' || (key_place && depth <= 2 && (depth == 1 || open[1] == '['));
                } else if ((c == ']' || c == '}') && depth > 0) {
                    // Closers are only counted, not matched to their opener; a mismatch is left to
                    // the parser.
                    depth--;
                    key_place = false;
                } else if (c == '=') {
                    key_place = false;
                } else if (c == ',') {
                    // In "[{a = 1}, 2]" the '}' has brought depth back to 1, where open holds '[',
                    // so the 2 is not taken for a key.
                    key_place = depth > 0 && open[depth] == '{';
                }
            }
        }
        if (run.parts > kTomlMaxKeyParts)
            return fmt::format("dotted key of more than {} parts at byte {}", kTomlMaxKeyParts, i);
    }
    // The last line may lack a line feed, so it is closed here.
    end_line(s.size());
    if (!too_long.empty()) return too_long;
    // 100000 bytes with 20000 values and 1000 key parts cost 100000 + 320000 + 72000 = 492000,
    // under the limit of 524288; 25000 values would bring it to 572000 and a refusal.
    const size_t work = s.size() + values * kTomlValueWork + key_parts * kTomlKeyPartWork + line_work / 4;
    if (work > kTomlMaxWork)
        return fmt::format(
            "{} bytes with {} values and {} key parts ({} more on long lines) are more than the reader takes "
            "from one file ({} bytes, a value counted as {}, a part of a key or table name as {}); split the file",
            s.size(), values, key_parts, line_work / 4, kTomlMaxWork, kTomlValueWork, kTomlKeyPartWork);
    return {};
}

toml::value toml_parse_text(std::string_view text, const std::string& name) {
    // Several readers take the same file in one start (game.toml has five): a
    // large one is parsed once and its document, or its error, handed out again.
    struct Kept {
        std::string name, text;
        toml::value doc;
        std::exception_ptr error;
    };
    static std::mutex lock;
    static std::deque<Kept> kept;
    const bool keep = text.size() >= kTomlKeepFrom;
    if (keep) {
        std::lock_guard<std::mutex> g(lock);
        // The whole text is compared as well as the name, so a file changed on disk is parsed
        // afresh. The lock covers this search and the copy of the result, but not the parse
        // further down.
        for (const Kept& k : kept)
            if (k.name == name && k.text == text) {
                if (k.error) std::rethrow_exception(k.error);
                return k.doc;
            }
    }
    Kept k{name, std::string(text), {}, {}};
    try {
        const std::string why = toml_front_check(text);
        // Thrown inside the try so that a refusal is kept and repeated just as a parser error is.
        if (!why.empty()) throw TomlRefused(fmt::format("{}: {}", name, why));
        std::istringstream in{k.text};
        k.doc = toml::parse(in, name);
    } catch (...) {
        if (!keep) throw;
        k.error = std::current_exception();
    }
    if (!keep) return k.doc;
    std::lock_guard<std::mutex> g(lock);
    // The oldest entry goes first; a hit does not renew an entry's place.
    if (kept.size() >= 2) kept.pop_front();
    kept.push_back(std::move(k));
    // k has been moved from, so the error and the document are read from the stored entry.
    if (kept.back().error) std::rethrow_exception(kept.back().error);
    return kept.back().doc;
}

toml::value toml_parse_file(const std::filesystem::path& path) {
    std::string bytes, why;
    switch (config_read_file(path, bytes, &why)) {
    case ConfigFileRead::ok: break;
    case ConfigFileRead::missing: throw TomlRefused(fmt::format("{}: no such file", path.string()));
    case ConfigFileRead::unreadable:
    case ConfigFileRead::refused: throw TomlRefused(fmt::format("{}: {}", path.string(), why));
    }
    // The path serves both as the prefix of refusals and as part of the key for kept results.
    return toml_parse_text(bytes, path.string());
}

}  // namespace PSXVantroV4
