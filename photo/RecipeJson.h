// A recipe as one JSON object on one line: the keys are the command line's
// long options without their dashes, plus "input" and "output". A manifest
// line is such an object, and the window will keep its pages as such lines.
#pragma once

#include "PhotoRecipe.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quadrata {

inline constexpr std::size_t kMaxRecipePath = 4096;

// What a line says without judging its other keys' values: its input,
// output and format. Error is set for text that is not a JSON object, a
// missing or empty "input", a key no photo takes (a batch's own options are
// named as such), or a file name that is not a string of 1..kMaxRecipePath
// bytes.
struct TRecipeLine {
    std::size_t Line = 0; // 1-based line number: the photo's position
    std::string Input;
    std::string Output;                  // empty: named by the caller
    std::optional<TOutputFormat> Format; // the line's own "format", if any
    bool HasOverrides = false;           // keys other than input and output
    std::string Text;                    // the line itself, kept when it has overrides
    std::string Error;                   // set when the line is bad
};
TRecipeLine ParseRecipeLine(std::string_view text, std::size_t lineNumber);

// `base` with the object's keys applied. The object's geometry replaces the
// base's instead of clashing with it: its subject replaces corners and the
// other way round, its size replaces the ratio keys, and its ratio keys
// replace a size. "input" and "output" are taken when present. Throws
// RecipeError naming the key at fault, or when the result does not pass
// CheckRecipe.
TPhotoRecipe RecipeFromJson(const TPhotoRecipe& base, std::string_view text);

// The recipe as one JSON object without a line end: "input" and "output"
// when set, then every key whose value differs from `defaults`. Reading it
// with RecipeFromJson(defaults, ...) gives the recipe back. A marker
// placement is the window's own and is not written.
std::string RecipeToJson(const TPhotoRecipe& recipe, const TPhotoRecipe& defaults = {});

} // namespace quadrata
