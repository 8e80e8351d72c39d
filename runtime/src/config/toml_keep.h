// Rewriting a TOML file a person may have edited: a writer that owns some keys
// changes only their lines, as a text editor would. Comments, blank lines,
// tables and keys it does not own stay where they were.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace PSXVantroV4 {

// owned(table, key): whether the writer owns the key of that table, so that
// it goes when the writer leaves it out ("" is the top level; a table's name
// as its header spells it, without the brackets).
using TomlOwnedKey = std::function<bool(const std::string& table, const std::string& key)>;

// The old text with the writer's keys from fresh: a key of fresh replaces its
// line in old or joins the end of its table; an owned key fresh lacks is
// removed, any other kept; a table old lacks is appended. fresh is the writer's own document
// (plain [table] headers, one-line keys); its comments are not carried over.
// The result is not checked: the caller reads it back.
std::string toml_keep_merge(std::string_view old, std::string_view fresh, const TomlOwnedKey& owned);

// The same for a file of records (arrays of tables): each entry is the record
// its "package_id" and "id" keys name, with the sub-tables that follow it
// ([feature.values]). A record fresh lacks goes whole; one it adds is
// appended; a sub-table old lacked goes after its record; a value equal in
// meaning (3 and "3") keeps the old file's spelling. The owned callback sees a
// record's table as "[[name]]{package_id=...;id=...;}" and a sub-table as that
// name followed by ".values".
std::string toml_keep_merge_records(std::string_view old, std::string_view fresh, const TomlOwnedKey& owned);

}  // namespace PSXVantroV4
