// Setting the orientation of an XMP packet upright without re-serialising it.
#include "XmpPacket.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace quadrata {

namespace {

bool isSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Replaces a value of one digit 2 to 8 between Begin and End (whitespace
// around it allowed) by '1'.
bool setUpright(std::vector<std::uint8_t>& data, std::size_t begin, std::size_t end) {
    while (begin < end && isSpace(data[begin]))
        ++begin;
    while (end > begin && isSpace(data[end - 1]))
        --end;
    if (end - begin != 1 || data[begin] < '2' || data[begin] > '8')
        return false;
    data[begin] = '1';
    return true;
}

} // namespace

namespace {

constexpr std::string_view kStandard("http://ns.adobe.com/xap/1.0/\0", 29);

bool isStandardPacket(const std::vector<std::uint8_t>& payload) {
    return payload.size() >= kStandard.size() && std::memcmp(payload.data(), kStandard.data(), kStandard.size()) == 0;
}

// Calls change(begin, end) with the range of every value of the property
// Name in the packet, in the attribute form (Name="v") and the element form
// (<Name>v</Name>), from the last to the first, so that a change of length
// leaves the ranges still to come where they were. change returns true when
// it changed something.
template <typename Change> bool forEachValue(std::vector<std::uint8_t>& payload, std::string_view name, Change change) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    {
        const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
        for (std::size_t at = text.find(name, kStandard.size()); at != std::string_view::npos;
             at = text.find(name, at + name.size())) {
            // A closing tag is followed by the text after the element, not its
            // value; a longer name (tiff:OrientationX) is followed by neither
            // '=' nor '>' and is passed over below.
            if (at > 0 && text[at - 1] == '/')
                continue;
            std::size_t p = at + name.size();
            while (p < text.size() && isSpace(std::uint8_t(text[p])))
                ++p;
            if (p >= text.size())
                break;
            if (text[p] == '=') {
                ++p;
                while (p < text.size() && isSpace(std::uint8_t(text[p])))
                    ++p;
                if (p >= text.size() || (text[p] != '"' && text[p] != '\''))
                    continue;
                const std::size_t close = text.find(text[p], p + 1);
                if (close == std::string_view::npos)
                    break;
                ranges.emplace_back(p + 1, close);
            } else if (text[p] == '>' && at > 0 && text[at - 1] == '<') {
                const std::size_t close = text.find('<', p + 1);
                if (close == std::string_view::npos)
                    break;
                ranges.emplace_back(p + 1, close);
            }
        }
    }
    bool changed = false;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        changed |= change(it->first, it->second);
    return changed;
}

// Replaces a value that is a whole number (whitespace around it allowed) by
// Value; other values are left alone.
bool setNumber(std::vector<std::uint8_t>& data, std::size_t begin, std::size_t end, std::uint32_t value) {
    while (begin < end && isSpace(data[begin]))
        ++begin;
    while (end > begin && isSpace(data[end - 1]))
        --end;
    if (begin == end)
        return false;
    for (std::size_t i = begin; i < end; ++i)
        if (data[i] < '0' || data[i] > '9')
            return false;
    const std::string digits = std::to_string(value);
    if (std::string_view(reinterpret_cast<const char*>(data.data() + begin), end - begin) == digits)
        return false;
    data.erase(data.begin() + std::ptrdiff_t(begin), data.begin() + std::ptrdiff_t(end));
    data.insert(data.begin() + std::ptrdiff_t(begin), digits.begin(), digits.end());
    return true;
}

} // namespace

bool SetXmpOrientationUpright(std::vector<std::uint8_t>& Payload) {
    if (!isStandardPacket(Payload))
        return false;
    return forEachValue(Payload, "tiff:Orientation",
                        [&](std::size_t begin, std::size_t end) { return setUpright(Payload, begin, end); });
}

bool SetXmpPixelSize(std::vector<std::uint8_t>& Payload, std::uint32_t Width, std::uint32_t Height,
                     std::size_t MaxSize) {
    if (!isStandardPacket(Payload))
        return false;
    std::vector<std::uint8_t> changed = Payload;
    bool any = false;
    for (const auto& [name, value] : {std::pair<std::string_view, std::uint32_t>{"exif:PixelXDimension", Width},
                                      {"exif:PixelYDimension", Height},
                                      {"tiff:ImageWidth", Width},
                                      {"tiff:ImageLength", Height}})
        any |= forEachValue(changed, name,
                            [&](std::size_t begin, std::size_t end) { return setNumber(changed, begin, end, value); });
    if (!any || changed.size() > MaxSize)
        return false;
    Payload.swap(changed);
    return true;
}

} // namespace quadrata
