// The one place where pixel buffers and colours cross between the image
// library and Qt. Only copies happen here; all pixel work is in the library.
#pragma once

#include "EditBitmapUtils.h"
#include "ImagingTypes.h"

#include <QColor>
#include <QImage>

namespace quadrata {

// A top-down Format_RGB32 copy of the buffer; a null image for an empty buffer.
QImage BitmapToQImage(const TBitmap32& ABitmap);
// Replaces ABitmap by a copy of AImage (converted to 32 bits first when needed).
void QImageToBitmap(const QImage& AImage, TBitmap32& ABitmap);

QColor ColorToQColor(TColor AColor);
TColor QColorToColor(const QColor& AColor);

} // namespace quadrata
