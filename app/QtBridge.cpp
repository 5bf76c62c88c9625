/*
 * Copies pixels and colours between the library's 32-bit buffers and Qt. Pixels move whole rows at
 * a time, each row width × 4 bytes, with no per-pixel conversion, so both sides must share one
 * byte layout for a pixel. Colours move channel by channel.
 */
#include "QtBridge.h"

#include <cstring>
#include <span>
#include <vector>

namespace quadrata {

QImage BitmapToQImage(const TBitmap32& ABitmap) {
    // An empty buffer gives a null QImage rather than an error.
    if (!ABitmap.HasPixels())
        return QImage();
    QImage image(ABitmap.Width(), ABitmap.Height(), QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, so the size is named in the error
    // instead of writing through a null scan line.
    if (image.isNull())
        throw ImagingError("Not enough memory for a " + std::to_string(ABitmap.Width()) + " x " +
                           std::to_string(ABitmap.Height()) + " display image");
    // Each row is copied through both sides' scan-line accessors, so no row order or stride is
    // assumed beyond width × 4 bytes of pixels per row.
    const std::size_t rowBytes = std::size_t(ABitmap.Width()) * 4;
    for (std::int32_t y = 0; y < ABitmap.Height(); ++y) {
        // Format_RGB32 ignores the fourth byte, which the buffer leaves undefined.
        std::memcpy(image.scanLine(y), ABitmap.ScanLine(y), rowBytes);
    }
    return image;
}

void QImageToBitmap(const QImage& AImage, TBitmap32& ABitmap) {
    // A null or zero-sized image empties the target instead of assigning a zero-sized buffer.
    if (AImage.isNull() || AImage.width() <= 0 || AImage.height() <= 0) {
        ABitmap.Clear();
        return;
    }
    const QImage rgb = AImage.convertToFormat(QImage::Format_RGB32);
    const std::size_t w = std::size_t(rgb.width());
    // The rows are gathered into one contiguous top-down array, because AssignTopDown takes a
    // single span in that order.
    std::vector<std::uint32_t> pixels(w * std::size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(pixels.data() + std::size_t(y) * w, rgb.constScanLine(y), w * 4);
    ABitmap.AssignTopDown(rgb.width(), rgb.height(), std::span<const std::uint32_t>(pixels));
}

QColor ColorToQColor(TColor AColor) {
    // The QColor keeps its default full opacity.
    return QColor(ColorRed(AColor), ColorGreen(AColor), ColorBlue(AColor));
}

TColor QColorToColor(const QColor& AColor) {
    // Only red, green and blue cross back, so any alpha in the QColor is dropped.
    return RGBToColor(static_cast<std::uint8_t>(AColor.red()), static_cast<std::uint8_t>(AColor.green()),
                      static_cast<std::uint8_t>(AColor.blue()));
}

} // namespace quadrata
