// Setting the orientation of an XMP packet upright without re-serialising it.
#include "XmpPacket.h"

#include <cstring>
#include <string_view>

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

bool SetXmpOrientationUpright(std::vector<std::uint8_t>& Payload) {
    static constexpr std::string_view kStandard("http://ns.adobe.com/xap/1.0/\0", 29);
    static constexpr std::string_view kName = "tiff:Orientation";
    if (Payload.size() < kStandard.size() || std::memcmp(Payload.data(), kStandard.data(), kStandard.size()) != 0)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(Payload.data()), Payload.size());
    bool changed = false;
    for (std::size_t at = text.find(kName, kStandard.size()); at != std::string_view::npos;
         at = text.find(kName, at + kName.size())) {
        // A closing tag is followed by the text after the element, not its
        // value; a longer name (tiff:OrientationX) is followed by neither
        // '=' nor '>' and is passed over below.
        if (at > 0 && text[at - 1] == '/')
            continue;
        std::size_t p = at + kName.size();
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
            changed |= setUpright(Payload, p + 1, close);
        } else if (text[p] == '>' && at > 0 && text[at - 1] == '<') {
            const std::size_t close = text.find('<', p + 1);
            if (close == std::string_view::npos)
                break;
            changed |= setUpright(Payload, p + 1, close);
        }
    }
    return changed;
}

} // namespace quadrata
