/*
 * Reads and writes a photo recipe as one JSON object. ParseRecipeLine only screens a manifest
 * line: the object's shape, its paths, and whether every other key is known. RecipeFromJson does
 * the full reading on top of a base recipe. It first clears base geometry that the object's keys
 * would clash with, then passes each value to ApplyRecipeKey as a command-line word, and ends with
 * CheckRecipe. RecipeToJson goes the other way through RecipeKeyText, writing only keys that
 * differ from the defaults.
 */
#include "RecipeJson.h"

#include <nlohmann/json.hpp>

namespace quadrata {

namespace {

using nlohmann::json;

// Used only to word the error for a key that FindRecipeKey rejects. A match here never makes the
// key acceptable in a line.
bool isBatchOption(const std::string& key) {
    for (const char* name : {"jobs", "report", "manifest", "shard", "resume", "force", "dry-run", "help", "version"})
        if (key == name)
            return true;
    return false;
}

// Keys whose values are written as JSON numbers; the others as strings
// (a colour such as "000000" must keep its digits).
bool numericKey(std::string_view key) {
    // RecipeToJson passes these keys' text through std::stoll, so RecipeKeyText must give an
    // integer for each of them. Text that is not an integer would make stoll throw.
    for (const char* name :
         {"long-side", "enhance", "effect", "contrast", "division", "fringe-width", "fringe-weight", "quality"})
        if (key == name)
            return true;
    return false;
}

// Parses the text as a JSON object; nullopt with `error` set otherwise.
std::optional<json> parseObject(std::string_view text, std::string& error) {
    // With a null callback and exceptions turned off, parse returns a discarded value instead of
    // throwing, so malformed text is reported through `error`.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        error = "not valid JSON";
        return std::nullopt;
    }
    if (!value.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    return value;
}

// There are three outcomes: a path when the key holds a good string, nullopt with `error`
// untouched when the key is absent, and nullopt with `error` set when the key is present but bad.
// Callers tell absence from failure by checking `error`.
std::optional<std::string> pathValue(const json& object, const char* key, std::string& error) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string()) {
        error = std::string("\"") + key + "\" must be a file name in a string";
        return std::nullopt;
    }
    const std::string& path = it->get_ref<const std::string&>();
    if (path.empty() || path.size() > kMaxRecipePath || path.find('\0') != std::string::npos) {
        error = std::string("\"") + key + "\" must be a file name of 1.." + std::to_string(kMaxRecipePath) + " bytes";
        return std::nullopt;
    }
    return path;
}

} // namespace

TRecipeLine ParseRecipeLine(std::string_view text, std::size_t lineNumber) {
    TRecipeLine line;
    line.Line = lineNumber;
    const std::optional<json> object = parseObject(text, line.Error);
    if (!object)
        return line;
    // A missing "input" leaves Error empty after pathValue, so the missing-key message is set
    // here. A bad "input" keeps pathValue's own message.
    if (const auto input = pathValue(*object, "input", line.Error))
        line.Input = *input;
    else if (line.Error.empty())
        line.Error = "\"input\" is missing";
    if (!line.Error.empty())
        return line;
    if (const auto output = pathValue(*object, "output", line.Error))
        line.Output = *output;
    if (!line.Error.empty())
        return line;
    // Only key names are judged here, not values. The first unknown key stops the scan.
    for (const auto& [key, value] : object->items()) {
        if (key == "input" || key == "output")
            continue;
        if (!FindRecipeKey(key)) {
            line.Error = isBatchOption(key) ? "\"" + key + "\" applies to the whole batch: give it on the command line"
                                            : "unknown key \"" + key + "\"";
            return line;
        }
        line.HasOverrides = true;
        // Format alone is decoded now, into a scratch recipe, so the caller learns the line's
        // output format early. A non-string "format" still counts as an override but leaves Format
        // unset.
        if (key == "format" && value.is_string()) {
            TPhotoRecipe probe;
            try {
                ApplyRecipeKey(probe, key, value.get<std::string>());
                line.Format = probe.Format;
            } catch (const RecipeError&) {
                // Reported with the line's other values when its photo comes up.
            }
        }
    }
    // A line with only "input" and "output" keeps Text empty, since nothing beyond the paths
    // remains to apply.
    if (line.HasOverrides)
        line.Text = std::string(text);
    return line;
}

TPhotoRecipe RecipeFromJson(const TPhotoRecipe& base, std::string_view text) {
    std::string error;
    const std::optional<json> object = parseObject(text, error);
    if (!object)
        throw RecipeError(error);
    TPhotoRecipe r = base;
    auto has = [&](const char* key) { return object->contains(key); };
    // All clearing happens before any key is applied, so the object's own values, set in the loop
    // below, replace the base's. For example, a base with corners and an object with "subject"
    // loses its corners, and then the subject is applied.
    if (has("subject"))
        r.Corners.reset();
    if (has("corners")) {
        r.Subject.reset();
        r.SubjectAuto = false;
    }
    if (has("size")) {
        r.AspectEstimated = false;
        r.RealSize.reset();
        r.FullSize = false;
    }
    // Any ratio key drops a fixed size. "aspect" also drops a real size, and "real-size" drops the
    // aspect pair, so the base's other ratio source is not kept.
    if (has("aspect") || has("real-size") || has("full-size"))
        r.Size.reset();
    if (has("aspect"))
        r.RealSize.reset();
    if (has("real-size")) {
        r.AspectX = r.AspectY = 0;
        r.AspectEstimated = false;
    }
    for (const auto& [key, value] : object->items()) {
        if (key == "input" || key == "output") {
            if (const auto path = pathValue(*object, key.c_str(), error))
                (key == "input" ? r.Input : r.Output) = *path;
            if (!error.empty())
                throw RecipeError(error);
            continue;
        }
        const TRecipeKey* info = FindRecipeKey(key);
        if (!info)
            throw RecipeError("unknown key \"" + key + "\"");
        if (info->Flag) {
            if (!value.is_boolean())
                throw RecipeError("\"" + key + "\" must be true or false");
            ApplyRecipeKey(r, key, value.get<bool>() ? "true" : "false");
            continue;
        }
        std::string word;
        // Numbers become their JSON text, so 3 arrives as "3" and 2.5 as "2.5", as if typed on the
        // command line. Arrays, objects, null and booleans for non-flag keys are refused.
        if (value.is_string())
            word = value.get<std::string>();
        else if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float())
            word = value.dump();
        else
            throw RecipeError("\"" + key + "\" must be a string or a number");
        ApplyRecipeKey(r, key, word);
    }
    CheckRecipe(r);
    return r;
}

std::string RecipeToJson(const TPhotoRecipe& recipe, const TPhotoRecipe& defaults) {
    // Keys in the table's order, input and output first.
    std::string out = "{";
    // Invalid UTF-8 in a value is replaced instead of throwing. `out.size() > 1` tells whether
    // anything already follows the opening brace, and that decides the comma.
    auto add = [&](const std::string& key, const json& value) {
        out += (out.size() > 1 ? "," : "") + json(key).dump() + ":" +
               value.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    if (!recipe.Input.empty())
        add("input", recipe.Input);
    if (!recipe.Output.empty())
        add("output", recipe.Output);
    for (const TRecipeKey& key : RecipeKeys()) {
        const std::optional<std::string> text = RecipeKeyText(recipe, key.Name, defaults);
        if (!text)
            continue;
        // Flags become JSON booleans, keys listed in numericKey become integers, and all other
        // keys stay strings. For example, quality text "90" is written as 90.
        if (key.Flag)
            add(key.Name, *text == "true");
        else if (numericKey(key.Name))
            add(key.Name, std::stoll(*text));
        else
            add(key.Name, *text);
    }
    return out + "}";
}

} // namespace quadrata
