// Made-up photographs of pages and cards with known corners, for the
// detector's tests and its accuracy evaluation, and the two accuracy figures.
//
// A scene is a document (a page of text in A4 or letter proportions, or a
// card) seen through a random perspective, laid on a background, then put
// through what a phone camera does to it: uneven light, blur, noise, JPEG.
// Each kind adds one of the situations that make finding the page hard.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"

#include <cstdint>
#include <string_view>

namespace quadrata::detect::scenes {

enum class TSceneKind {
    Plain,       // a page or card on an ordinary background
    LightTable,  // white page on a light, nearly white surface
    Textured,    // patterned cloth or wood grain behind the page
    Shadow,      // a hard shadow across page and table, and a strong light gradient
    Curled,      // the page bows: its sides are curves, its corners stay
    Fingers,     // fingers hold the page over its edges
    DarkCard,    // a dark card on a dark mat
    FillsFrame,  // the subject fills nearly the whole frame
    Receipt,     // a long narrow slip with dashed lines and rules across it
    TornCorner,  // one corner torn off or folded over: the outline has five sides
    SecondSheet, // another page lies under the first and shows past its sides
    Tiny,        // a card or page covering 1.5 to 8 % of the frame
};
inline constexpr int kSceneKindCount = 12;
std::string_view SceneKindName(TSceneKind kind);

enum class TDocumentKind { A4, Letter, Card, Receipt };

struct TSceneOptions {
    TSceneKind Kind = TSceneKind::Plain;
    int Width = 1600;
    int Height = 1200;
    std::uint64_t Seed = 1;
    // A photo to cut the background from (all kinds but LightTable,
    // Textured and DarkCard); when null, a made-up surface is used.
    const TBitmap32* Background = nullptr;
    bool Degrade = true; // light gradient, blur, noise and JPEG compression
};

struct TScene {
    TBitmap32 Photo;
    TQuad Truth;         // the document's corners in the photo: TL, TR, BL, BR
    double DocWidth = 0; // the document's own size (its rectangle), any unit
    double DocHeight = 0;
    TDocumentKind Document = TDocumentKind::A4;
    TMemoryStream Jpeg; // the compressed photo Photo was decoded from (with Degrade)
};

TScene MakeScene(const TSceneOptions& options);

// A photo without any subject: smooth light falling across grain.
TBitmap32 MakeEmptyPhoto(int width, int height, std::uint64_t seed);

// A page larger than the frame (none of its outline shows) with lines of
// text and a ruled box printed on it: the only quadrilateral in the picture
// is the box, which a detector may take for the page but should not trust.
TBitmap32 MakePrintedBoxPhoto(int width, int height, std::uint64_t seed);

// Overlap of the detected quadrilateral with the true one, measured in the
// document's own rectangle: the detected corners are carried by the map that
// takes the true corners onto the rectangle, and the area of the intersection
// is divided by that of the union. 0 when detection found nothing.
double JaccardIndex(const TQuad& truth, double docWidth, double docHeight, const TQuad& detected);
// Mean distance between detected and true corners, in % of the mean length of
// the true quadrilateral's diagonals.
double CornerErrorPercent(const TQuad& truth, const TQuad& detected);

} // namespace quadrata::detect::scenes
