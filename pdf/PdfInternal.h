// Inside the PDF library: the page's drawing instructions and the text
// layer's font tables, shared by the document writer and the tests.
#pragma once

#include "PdfPage.h"

#include <string>
#include <vector>

namespace quadrata::pdf {

// The glyph advance of the text layer's font, in thousandths of the type size.
inline constexpr int kTextGlyphWidth = 500;

// The code points of a UTF-8 text as the text layer's two-byte codes:
// characters beyond the Basic Multilingual Plane, lone surrogates and
// malformed bytes become U+FFFD, control characters are left out.
std::vector<std::uint16_t> TextCodes(const std::string& utf8);

// The page's content stream: the picture `imageName` drawn over the whole
// page, then, with `fontName`, every word as invisible text (render mode 3)
// stretched over its place in the picture, and a space stretched over the
// gap to the next word of its line.
std::string PageContent(const TPdfPage& page, const std::string& imageName, const std::string& fontName);

// The ToUnicode map of the text layer's font: each two-byte code is its own
// UTF-16 code unit.
std::string IdentityUnicodeMap();

} // namespace quadrata::pdf
