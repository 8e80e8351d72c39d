// Builds one JSON text into a growing string: objects and arrays place their
// own commas, strings are escaped, numbers are printed as the C formats print
// them, so a reply reads the same as one written by hand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class JsonWriter {
  public:
    JsonWriter& begin_object() { return open('{'); }
    JsonWriter& end_object() { return close('}'); }
    JsonWriter& begin_array() { return open('['); }
    JsonWriter& end_array() { return close(']'); }
    // The name of the next member of the open object.
    JsonWriter& key(std::string_view name);

    JsonWriter& str(std::string_view text);
    // "0x" and at least digits upper-case hex digits, quoted.
    JsonWriter& hex(uint64_t v, int digits = 8);
    JsonWriter& num(int64_t v);
    JsonWriter& num(uint64_t v);
    JsonWriter& num(int32_t v) { return num(int64_t(v)); }
    JsonWriter& num(uint32_t v) { return num(uint64_t(v)); }
    // Fixed decimals, as "%.*f".
    JsonWriter& num(double v, int decimals);
    JsonWriter& boolean(bool v);
    JsonWriter& null();
    // A value already written as JSON by someone else.
    JsonWriter& raw(std::string_view json);

    // key(name) and the value in one step.
    template <typename T>
    JsonWriter& member(std::string_view name, T v) {
        key(name);
        if constexpr (std::is_same_v<T, bool>) return boolean(v);
        else if constexpr (std::is_convertible_v<T, std::string_view>) return str(v);
        else return num(v);
    }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void value_start();
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    std::string out_;
    // Per open container: whether it already holds something.
    std::vector<bool> filled_;
    bool after_key_ = false;
};

// The escaped body of a JSON string (no quotes): quotes, backslashes and
// control characters become escapes; a well-formed UTF-8 sequence is kept and
// any other byte above 0x7F is escaped alone.
void json_escape_into(std::string& out, std::string_view text);
// The spelling older files and replies keep, which their readers and tests
// quote: the controls that get a short escape (the others \u00xx), the case
// of the hex digits, and a cap on what one call appends (an escape that would
// pass it is left out, with the rest of the text).
struct JsonEscapeRule {
    std::string_view short_controls = "\n\r\t";
    bool upper_hex = false;
    size_t limit = SIZE_MAX;
};
void json_escape_into(std::string& out, std::string_view text, const JsonEscapeRule& rule);
// Every control as \u00xx, the rule of most writers older than this one.
inline constexpr JsonEscapeRule kJsonEveryControlAsU{.short_controls = ""};
// A quoted JSON string of text by rule.
std::string json_quoted(std::string_view text, const JsonEscapeRule& rule = {});
