// Quarter turns, half turn, mirrors and the eight Exif orientations of a
// picture. Each takes one copy of the picture and moves whole 32-bit words.
#pragma once

#include "EditBitmapUtils.h"

namespace quadrata {

void FlipHorizontal(TBitmap32& bitmap); // mirror left-right
void FlipVertical(TBitmap32& bitmap);   // mirror top-bottom
void Rotate180(TBitmap32& bitmap);
void RotateLeft(TBitmap32& bitmap);  // a quarter counter-clockwise
void RotateRight(TBitmap32& bitmap); // a quarter clockwise

// Turns or mirrors the picture upright for an Exif Orientation value 2 to 8;
// any other value leaves it unchanged. Returns whether it changed anything.
bool ApplyExifOrientation(TBitmap32& bitmap, int orientation);

} // namespace quadrata
