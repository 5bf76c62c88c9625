/*
 * Writes a page's content stream and the Unicode map of the text font. PageContent draws the
 * picture over the whole page, then writes each word in one invisible text block. Each word has a
 * text matrix whose horizontal scale stretches its fixed-width glyphs over the word's box. Codes
 * come from TextCodes as four-digit hex, and through the Identity-H font and IdentityUnicodeMap
 * they are the UTF-16 units a reader extracts.
 */
#include "PdfInternal.h"

#include <algorithm>
#include <cstdio>

namespace quadrata::pdf {

namespace {

// Three decimals and a trailing space, so consecutive operands join without further separators.
void number(std::string& out, double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", v);
    out += text;
    out += ' ';
}

// Each code becomes four uppercase hex digits, high byte first; for example, 0x00E9 gives 00E9.
void hexCodes(std::string& out, const std::vector<std::uint16_t>& codes) {
    static const char* hex = "0123456789ABCDEF";
    out += '<';
    for (const std::uint16_t c : codes) {
        out += hex[c >> 12];
        out += hex[(c >> 8) & 15];
        out += hex[(c >> 4) & 15];
        out += hex[c & 15];
    }
    out += '>';
}

// Sets the text matrix so that `glyphs` glyphs span `width` points from
// (x, baseline) at `size` points high, then shows them.
void stretched(std::string& out, const std::vector<std::uint16_t>& codes, double x, double baseline, double width,
               double size) {
    // At type size 1 each glyph advances kTextGlyphWidth/1000 = 0.5, so the matrix's horizontal
    // scale is width / (0.5 × count). For example, 5 glyphs over 40 points scale by 16. A width of
    // zero or less is raised to 0.01.
    const double advance = kTextGlyphWidth / 1000.0 * double(codes.size());
    number(out, std::max(width, 0.01) / advance);
    out += "0 0 ";
    number(out, size);
    number(out, x);
    number(out, baseline);
    out += "Tm ";
    hexCodes(out, codes);
    out += " Tj\n";
}

} // namespace

std::vector<std::uint16_t> TextCodes(const std::string& utf8) {
    std::vector<std::uint16_t> codes;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b < 0xF5) {
            len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four.
            std::uint32_t v = b & (0x7F >> len);
            bool ok = i + len <= n;
            for (std::size_t k = 1; ok && k < len; ++k) {
                ok = (s[i + k] & 0xC0) == 0x80;
                v = v << 6 | (s[i + k] & 0x3F);
            }
            const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            // Truncated sequences, bad continuation bytes and overlong forms consume only the lead
            // byte. Each following stray byte then becomes its own U+FFFD. For example, C3 A9
            // gives 0xE9.
            if (ok && v >= least)
                cp = v;
            else
                len = 1;
        }
        i += len;
        if (cp < 0x20 || cp == 0x7F)
            continue;
        // A character above U+FFFF, such as an emoji, becomes a single U+FFFD, and so does a
        // surrogate written in UTF-8.
        if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        codes.push_back(std::uint16_t(cp));
    }
    return codes;
}

std::string PageContent(const TPdfPage& page, const std::string& imageName, const std::string& fontName) {
    std::string out;
    out += "q\n";
    number(out, page.WidthPt);
    out += "0 0 ";
    number(out, page.HeightPt);
    // The unit-square image is scaled to the full page size.
    out += "0 0 cm\n/" + imageName + " Do\nQ\n";
    if (page.Words.empty() || page.Width <= 0 || page.Height <= 0)
        return out;

    // These factors turn picture pixels into points. The y axis is flipped below because PDF
    // counts from the bottom.
    const double sx = page.WidthPt / page.Width;
    const double sy = page.HeightPt / page.Height;
    // The font is set at size 1, so each word's matrix carries its real size.
    out += "BT\n3 Tr\n/" + fontName + " 1 Tf\n";
    const std::vector<std::uint16_t> space{0x20};
    for (std::size_t i = 0; i < page.Words.size(); ++i) {
        const TPageWord& w = page.Words[i];
        const std::vector<std::uint16_t> codes = TextCodes(w.Text);
        if (codes.empty())
            continue;
        // The line's box: its glyphs stand on its bottom and reach its top.
        const double size = std::max(w.LineBottom - w.LineTop, 1.0) * sy;
        const double baseline = page.HeightPt - w.LineBottom * sy;
        stretched(out, codes, w.Left * sx, baseline, (w.Right - w.Left) * sx, size);
        // Only the next word in the vector is looked at, so words of one line must be adjacent. A
        // gap that is negative or tiny still gets a space at least 5% of the type size wide.
        if (i + 1 < page.Words.size() && page.Words[i + 1].Line == w.Line) {
            // A space over the gap, so that readers put one between the words.
            const double gap = (page.Words[i + 1].Left - w.Right) * sx;
            stretched(out, space, w.Right * sx, baseline, std::max(gap, 0.05 * size), size);
        }
    }
    out += "ET\n";
    return out;
}

std::string IdentityUnicodeMap() {
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // One range per high byte, surrogates left out; at most 100 in a block.
    std::vector<int> highs;
    // The high bytes D8 to DF are skipped, since TextCodes never emits surrogates. That leaves 248
    // ranges.
    for (int h = 0; h < 256; ++h)
        if (h < 0xD8 || h > 0xDF)
            highs.push_back(h);
    static const char* hex = "0123456789ABCDEF";
    // The ranges are written in blocks of at most 100, giving blocks of 100, 100 and 48. Each
    // range maps hh00 to hhFF onto the same units.
    for (std::size_t start = 0; start < highs.size(); start += 100) {
        const std::size_t end = std::min(highs.size(), start + 100);
        map += std::to_string(end - start) + " beginbfrange\n";
        for (std::size_t k = start; k < end; ++k) {
            const std::string h{hex[highs[k] >> 4], hex[highs[k] & 15]};
            map += "<" + h + "00> <" + h + "FF> <" + h + "00>\n";
        }
        map += "endbfrange\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

} // namespace quadrata::pdf
