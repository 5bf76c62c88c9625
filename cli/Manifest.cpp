#include "Manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <istream>

namespace quadrata::cli {

namespace {

using nlohmann::json;

const TPhotoOptionInfo* findPhotoOption(const std::string& key) {
    for (const TPhotoOptionInfo& info : PhotoOptions())
        if (key == info.Name)
            return &info;
    return nullptr;
}

bool isBatchOption(const std::string& key) {
    for (const char* name : {"jobs", "report", "manifest", "shard", "resume", "force", "dry-run", "help", "version"})
        if (key == name)
            return true;
    return false;
}

// Parses the line as a JSON object; nullopt with `error` set otherwise.
std::optional<json> parseObject(std::string_view text, std::string& error) {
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

std::optional<std::string> pathValue(const json& object, const char* key, std::string& error) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string()) {
        error = std::string("\"") + key + "\" must be a file name in a string";
        return std::nullopt;
    }
    const std::string& path = it->get_ref<const std::string&>();
    if (path.empty() || path.size() > kMaxManifestPath || path.find('\0') != std::string::npos) {
        error = std::string("\"") + key + "\" must be a file name of 1.." + std::to_string(kMaxManifestPath) +
                " bytes";
        return std::nullopt;
    }
    return path;
}

} // namespace

TManifestLine ParseManifestLine(std::string_view text, std::size_t lineNumber) {
    TManifestLine line;
    line.Line = lineNumber;
    const std::optional<json> object = parseObject(text, line.Error);
    if (!object)
        return line;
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
    for (const auto& [key, value] : object->items()) {
        if (key == "input" || key == "output")
            continue;
        if (!findPhotoOption(key)) {
            line.Error = isBatchOption(key) ? "\"" + key + "\" applies to the whole batch: give it on the command line"
                                            : "unknown key \"" + key + "\"";
            return line;
        }
        line.HasOverrides = true;
        if (key == "format" && value.is_string()) {
            const std::string& f = value.get_ref<const std::string&>();
            if (f == "jpg")
                line.Format = OutputFormat::Jpeg;
            else if (f == "png")
                line.Format = OutputFormat::Png;
            else if (f == "bmp")
                line.Format = OutputFormat::Bmp;
        }
    }
    if (line.HasOverrides)
        line.Text = std::string(text);
    return line;
}

TCliOptions ManifestPhotoOptions(const TCliOptions& base, std::string_view text) {
    std::string error;
    const std::optional<json> object = parseObject(text, error);
    if (!object)
        throw UsageError(error);
    TCliOptions o = base;
    o.Inputs.clear();
    // A line's geometry replaces the command line's rather than clashing
    // with it: its subject replaces --corners and the other way round, its
    // own size replaces the ratio options, and its ratio replaces --size.
    auto has = [&](const char* key) { return object->contains(key); };
    if (has("subject"))
        o.Corners.reset();
    if (has("corners"))
        o.Subject.reset();
    if (has("size")) {
        o.AspectEstimated = false;
        o.RealSize.reset();
        o.FullSize = false;
    }
    if (has("aspect") || has("real-size") || has("full-size"))
        o.Size.reset();
    if (has("aspect"))
        o.RealSize.reset();
    if (has("real-size")) {
        o.AspectX = o.AspectY = 0;
        o.AspectEstimated = false;
    }
    for (const auto& [key, value] : object->items()) {
        if (key == "input" || key == "output")
            continue;
        const TPhotoOptionInfo* info = findPhotoOption(key);
        if (!info)
            throw UsageError("unknown key \"" + key + "\"");
        const std::string option = "--" + key;
        if (info->Flag) {
            if (!value.is_boolean())
                throw UsageError("\"" + key + "\" must be true or false");
            if (value.get<bool>())
                ApplyCliArgs(o, {option});
            else
                o.*(info->FlagMember) = false;
            continue;
        }
        std::string word;
        if (value.is_string())
            word = value.get<std::string>();
        else if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float())
            word = value.dump();
        else
            throw UsageError("\"" + key + "\" must be a string or a number");
        ApplyCliArgs(o, {option, word});
    }
    CheckOptionCombinations(o);
    return o;
}

bool ReadManifest(std::istream& in, const std::function<void(TManifestLine&&)>& each) {
    std::string line;
    bool tooLong = false;
    std::size_t number = 1;
    std::uint64_t total = 0;
    auto finish = [&] {
        const bool blank = std::all_of(line.begin(), line.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\r';
        });
        if (tooLong) {
            TManifestLine bad;
            bad.Line = number;
            bad.Error = "longer than " + std::to_string(kMaxManifestLineBytes) + " bytes";
            each(std::move(bad));
        } else if (!blank) {
            each(ParseManifestLine(line, number));
        }
        line.clear();
        tooLong = false;
        ++number;
    };
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::size_t got = std::size_t(in.gcount());
        if (got == 0)
            break;
        if (total + got > kMaxManifestBytes)
            return false;
        total += got;
        std::size_t start = 0;
        while (start < got) {
            const char* end = static_cast<const char*>(std::memchr(buffer + start, '\n', got - start));
            const std::size_t stop = end ? std::size_t(end - buffer) : got;
            if (!tooLong) {
                if (line.size() + (stop - start) > kMaxManifestLineBytes) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(buffer + start, stop - start);
                }
            }
            if (!end)
                break;
            finish();
            start = stop + 1;
        }
    }
    if (!line.empty() || tooLong)
        finish();
    return true;
}

} // namespace quadrata::cli
