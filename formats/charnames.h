#pragma once
// Looking up a character by its Unicode name, for the text view's \N{name} escape.

#include <optional>
#include <string_view>

// The code point whose Unicode name, formal name alias or entry in NAME_ALIASES is
// `name`, letter case ignored; names formed by rule (Hangul syllables, CJK unified
// ideographs and the like) count, named sequences do not. nullopt for anything else.
// The first call builds the index (a few tens of milliseconds); every call after it
// costs about the same whatever the name, found or not. Safe from any thread.
std::optional<char32_t> codePointFromName(std::string_view name);
