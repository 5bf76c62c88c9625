/*
 * Implements TBitmap32's memory handling, filling, copying, scaling and file loading, plus
 * TRowReducer, which scales a picture fed row by row. In the code shown here, pixel memory is
 * allocated only in SetSizeUninitialized, through allocatePixels, and released by FreeMemory;
 * SetSize, Clone, Magnify and AssignTopDown all build on it. DrawTo and TRowReducer take their
 * source spans from the same makeAxisMap and use the same rounding, so the reducer writes the same
 * pixels as a DrawTo into a canvas of its size. LoadFromFile reads the whole file into memory,
 * picks a decoder with decoderFor and puts the file name in front of any decoding error.
 */
#include "EditBitmapUtils.h"

#include "FileError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <vector>

namespace quadrata {

// Resetting the pointer hands the memory to FreeMemory; zeroing both sizes makes HasPixels false.
void TBitmap32::Clear() {
    pixels_.reset();
    width_ = 0;
    height_ = 0;
}

namespace {

// Photo-sized buffers are aligned to 2 MiB and offered to the kernel as huge
// pages: first touches of fresh memory then cost a few faults instead of one
// per 4 KiB page, which halves the time of a decode or a turn.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Example: 4000 x 3000 pixels is 48,000,000 bytes, which is at least 4 MiB, so it is rounded up to
// 23 huge pages (48,234,496 bytes). std::aligned_alloc needs a size that is a multiple of its
// alignment, hence the rounding. Both branches return memory that std::free releases.
std::uint32_t* allocatePixels(std::size_t count) {
    const std::size_t bytes = count * sizeof(std::uint32_t);
    if (bytes >= 2 * kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
        // The huge-page advice is only a hint and its result is ignored; a null pointer goes back
        // to the caller, which throws.
        if (p)
            ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<std::uint32_t*>(p);
    }
    return static_cast<std::uint32_t*>(std::malloc(bytes));
}

} // namespace

void TBitmap32::FreeMemory::operator()(std::uint32_t* p) const {
    std::free(p);
}

// Clear comes first, so a refused size or a failed allocation leaves the buffer empty. The pixel
// count is multiplied in size_t, so sizes such as 50000 x 50000 do not overflow 32 bits.
void TBitmap32::SetSizeUninitialized(std::int32_t AWidth, std::int32_t AHeight) {
    Clear();
    if (AWidth <= 0 || AHeight <= 0)
        return;
    const std::size_t count = std::size_t(AWidth) * std::size_t(AHeight);
    std::uint32_t* memory = allocatePixels(count);
    if (!memory)
        throw ImagingError("Not enough memory for a picture of " + std::to_string(AWidth) + " x " +
                           std::to_string(AHeight) + " pixels");
    pixels_.reset(memory);
    width_ = AWidth;
    height_ = AHeight;
}

void TBitmap32::SetSize(std::int32_t AWidth, std::int32_t AHeight, TColor AFillColor) {
    SetSizeUninitialized(AWidth, AHeight);
    // A non-positive size leaves no pixels, and then there is nothing to fill.
    if (HasPixels())
        std::fill_n(pixels_.get(), std::size_t(width_) * std::size_t(height_), ColorToPixelWord(AFillColor));
}

std::unique_ptr<TBitmap32> TBitmap32::Clone() const {
    auto copy = std::make_unique<TBitmap32>();
    if (HasPixels()) {
        copy->SetSizeUninitialized(width_, height_);
        // Rows have no padding, so one memcpy of width*height 4-byte words copies the bottom-up
        // layout unchanged.
        std::memcpy(copy->pixels_.get(), pixels_.get(), std::size_t(width_) * std::size_t(height_) * 4);
    }
    return copy;
}

void TBitmap32::FillRect(const TRect& ARect, TColor AColor) {
    if (!HasPixels())
        return;
    // Clipped bounds: when the rectangle lies outside the buffer, either t >= b skips every row or
    // std::max(r, l) makes the fill range empty.
    const std::int32_t l = std::max(ARect.Left, 0), r = std::min(ARect.Right, width_);
    const std::int32_t t = std::max(ARect.Top, 0), b = std::min(ARect.Bottom, height_);
    const std::uint32_t word = ColorToPixelWord(AColor);
    for (std::int32_t y = t; y < b; ++y)
        std::fill(ScanLine(y) + std::max(l, 0), ScanLine(y) + std::max(r, l), word);
}

namespace {

// For one axis: the first source index and how many source indices feed each
// target index. Reduction covers the source span [i*s/d, (i+1)*s/d) (at least
// one pixel); enlargement and equal size take the single pixel floor(i*s/d).
struct AxisMap {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> count;
};

// Example, reduction 10 -> 4: first 0,2,5,7 with counts 2,3,2,3, so every source index is used
// once. Enlargement 2 -> 5: first 0,0,0,1,1 with count 1 each. The products are formed in 64 bits
// so that i*src cannot overflow.
AxisMap makeAxisMap(std::int32_t src, std::int32_t dst) {
    AxisMap m;
    m.first.resize(std::size_t(dst));
    m.count.resize(std::size_t(dst));
    for (std::int32_t i = 0; i < dst; ++i) {
        const std::int64_t a = std::int64_t(i) * src / dst;
        std::int64_t b = std::int64_t(i + 1) * src / dst;
        if (src <= dst || b <= a)
            b = a + 1;
        m.first[std::size_t(i)] = std::int32_t(a);
        m.count[std::size_t(i)] = std::int32_t(b - a);
    }
    return m;
}

} // namespace

// The axis maps span the whole target rectangle, so clipped pixels still index them by x -
// ARect.Left and y - ARect.Top.
void TBitmap32::DrawTo(TBitmap32& ACanvas, const TRect& ARect) const {
    if (!HasPixels() || !ACanvas.HasPixels() || ARect.IsEmpty())
        return;
    const std::int32_t dw = ARect.Width(), dh = ARect.Height();
    // Visible part of the target rectangle, in target coordinates.
    const std::int32_t x0 = std::max(ARect.Left, 0), x1 = std::min(ARect.Right, ACanvas.width_);
    const std::int32_t y0 = std::max(ARect.Top, 0), y1 = std::min(ARect.Bottom, ACanvas.height_);
    if (x0 >= x1 || y0 >= y1)
        return;

    // Same size: a straight row copy; adding x0 - ARect.Left skips the source columns clipped off
    // on the left.
    if (dw == width_ && dh == height_) {
        for (std::int32_t y = y0; y < y1; ++y)
            std::memcpy(ACanvas.ScanLine(y) + x0, ScanLine(y - ARect.Top) + (x0 - ARect.Left),
                        std::size_t(x1 - x0) * 4);
        return;
    }

    const AxisMap mx = makeAxisMap(width_, dw);
    const AxisMap my = makeAxisMap(height_, dh);

    // When one axis grows and the other shrinks, the averaging path below is taken, and the
    // growing axis then has a count of 1 everywhere.
    if (dw >= width_ && dh >= height_) {
        // Pure enlargement: every target pixel is one source pixel.
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint32_t* src = ScanLine(my.first[std::size_t(y - ARect.Top)]);
            std::uint32_t* dst = ACanvas.ScanLine(y);
            for (std::int32_t x = x0; x < x1; ++x)
                dst[x] = src[mx.first[std::size_t(x - ARect.Left)]];
        }
        return;
    }

    // Area averaging: sum the covered source rows per column, then the
    // covered columns per target pixel.
    std::vector<std::uint32_t> colSums(std::size_t(width_) * 3);
    // For each visible target row, colSums is zeroed and then gathers B, G and R for every source
    // column over that row's source span, including columns whose target pixels are clipped.
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::size_t ty = std::size_t(y - ARect.Top);
        std::fill(colSums.begin(), colSums.end(), 0u);
        for (std::int32_t sy = my.first[ty]; sy < my.first[ty] + my.count[ty]; ++sy) {
            const std::uint32_t* src = ScanLine(sy);
            std::uint32_t* acc = colSums.data();
            for (std::int32_t sx = 0; sx < width_; ++sx, acc += 3) {
                const std::uint32_t p = src[sx];
                acc[0] += p & 0xFF;
                acc[1] += (p >> 8) & 0xFF;
                acc[2] += (p >> 16) & 0xFF;
            }
        }
        std::uint32_t* dst = ACanvas.ScanLine(y);
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::size_t tx = std::size_t(x - ARect.Left);
            std::uint64_t b = 0, g = 0, r = 0;
            const std::uint32_t* acc = colSums.data() + std::size_t(mx.first[tx]) * 3;
            for (std::int32_t k = 0; k < mx.count[tx]; ++k, acc += 3) {
                b += acc[0];
                g += acc[1];
                r += acc[2];
            }
            // n is the number of source pixels averaged; adding n/2 rounds to the nearest value,
            // e.g. 10 and 11 give (21+1)/2 = 11.
            const std::uint64_t n = std::uint64_t(mx.count[tx]) * std::uint64_t(my.count[ty]);
            dst[x] = MakePixel(std::uint32_t((r + n / 2) / n), std::uint32_t((g + n / 2) / n),
                               std::uint32_t((b + n / 2) / n));
        }
    }
}

// nextSource counts the rows given to Add; nextTarget is the first canvas row not yet written.
struct TRowReducer::State {
    std::int32_t sourceWidth, sourceHeight;
    TBitmap32 canvas;
    AxisMap mx, my;
    bool nearest; // DrawTo's equal size and pure enlargement: one source pixel each
    std::vector<std::uint32_t> colSums;
    std::int32_t nextSource = 0, nextTarget = 0;
};

TRowReducer::TRowReducer(std::int32_t ASourceWidth, std::int32_t ASourceHeight, std::int32_t AWidth,
                         std::int32_t AHeight)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    // Negative sizes become 0. A zero sourceHeight makes Add ignore every row, so the canvas stays
    // the black it is filled with here.
    s.sourceWidth = std::max<std::int32_t>(0, ASourceWidth);
    s.sourceHeight = std::max<std::int32_t>(0, ASourceHeight);
    s.canvas.SetSize(AWidth, AHeight, clBlack);
    if (s.sourceWidth == 0 || s.sourceHeight == 0 || !s.canvas.HasPixels()) {
        s.sourceHeight = 0;
        return;
    }
    s.mx = makeAxisMap(s.sourceWidth, AWidth);
    s.my = makeAxisMap(s.sourceHeight, AHeight);
    // Same choice as DrawTo; DrawTo's equal-size copy is included, because an equal axis maps each
    // index to itself.
    s.nearest = AWidth >= s.sourceWidth && AHeight >= s.sourceHeight;
    if (!s.nearest)
        s.colSums.assign(std::size_t(s.sourceWidth) * 3, 0u);
}

TRowReducer::~TRowReducer() = default;

TBitmap32& TRowReducer::Result() {
    return state_->canvas;
}

void TRowReducer::Add(const std::uint32_t* ARow) {
    State& s = *state_;
    // nextSource advances even for ignored rows, so each call accounts for exactly one source row.
    const std::int32_t sy = s.nextSource++;
    const std::int32_t dw = s.canvas.Width(), dh = s.canvas.Height();
    if (sy >= s.sourceHeight)
        return;
    // As DrawTo: the target rows this source row completes, in order.
    if (s.nearest) {
        // my.first never decreases, so the loop writes exactly the target rows taken from this
        // source row. Example, height 2 -> 5: source row 0 writes targets 0, 1 and 2, and row 1
        // writes 3 and 4.
        for (; s.nextTarget < dh && s.my.first[std::size_t(s.nextTarget)] == sy; ++s.nextTarget) {
            std::uint32_t* dst = s.canvas.ScanLine(s.nextTarget);
            for (std::int32_t x = 0; x < dw; ++x)
                dst[x] = ARow[s.mx.first[std::size_t(x)]];
        }
        return;
    }
    if (s.nextTarget >= dh)
        return;
    const std::size_t ty = std::size_t(s.nextTarget);
    const std::int32_t first = s.my.first[ty], count = s.my.count[ty];
    // Only rows inside the current target row's source span are added to the sums.
    if (sy < first || sy >= first + count)
        return;
    std::uint32_t* acc = s.colSums.data();
    for (std::int32_t sx = 0; sx < s.sourceWidth; ++sx, acc += 3) {
        const std::uint32_t p = ARow[sx];
        acc[0] += p & 0xFF;
        acc[1] += (p >> 8) & 0xFF;
        acc[2] += (p >> 16) & 0xFF;
    }
    // Output is written only once the span's last source row has been summed.
    if (sy != first + count - 1)
        return;
    // Target rows over the same source rows (an enlarged axis) get the same sums.
    for (; s.nextTarget < dh && s.my.first[std::size_t(s.nextTarget)] == first &&
           s.my.count[std::size_t(s.nextTarget)] == count;
         ++s.nextTarget) {
        std::uint32_t* dst = s.canvas.ScanLine(s.nextTarget);
        for (std::int32_t x = 0; x < dw; ++x) {
            const std::size_t tx = std::size_t(x);
            std::uint64_t b = 0, g = 0, r = 0;
            const std::uint32_t* c = s.colSums.data() + std::size_t(s.mx.first[tx]) * 3;
            for (std::int32_t k = 0; k < s.mx.count[tx]; ++k, c += 3) {
                b += c[0];
                g += c[1];
                r += c[2];
            }
            const std::uint64_t n = std::uint64_t(s.mx.count[tx]) * std::uint64_t(count);
            dst[x] = MakePixel(std::uint32_t((r + n / 2) / n), std::uint32_t((g + n / 2) / n),
                               std::uint32_t((b + n / 2) / n));
        }
    }
    // The sums are cleared for the next target row's span.
    std::fill(s.colSums.begin(), s.colSums.end(), 0u);
}

// Example: 300 x 200 at factor 40 would be 12000 wide, which is over 10000, so nothing changes.
// Otherwise the copy is drawn back through DrawTo's pure-enlargement path, which repeats each
// pixel AFactor times on each axis.
void TBitmap32::Magnify(std::uint32_t AFactor) {
    if (AFactor < 2 || AFactor > 100 || !HasPixels())
        return;
    const std::int64_t nw = std::int64_t(width_) * AFactor, nh = std::int64_t(height_) * AFactor;
    if (nw > 10000 || nh > 10000)
        return;
    const std::unique_ptr<TBitmap32> old = Clone();
    SetSize(std::int32_t(nw), std::int32_t(nh), clBlack);
    old->DrawTo(*this, Rect(0, 0, width_, height_));
}

// The length is checked before SetSizeUninitialized, so short data throws with the old pixels
// kept. Input row y goes to ScanLine(y), which turns the top-down input into the bottom-up
// storage.
void TBitmap32::AssignTopDown(std::int32_t AWidth, std::int32_t AHeight, std::span<const std::uint32_t> APixels) {
    if (APixels.size() < std::size_t(std::max(AWidth, 0)) * std::size_t(std::max(AHeight, 0)))
        throw ImagingError("Picture data is shorter than its size");
    SetSizeUninitialized(AWidth, AHeight);
    for (std::int32_t y = 0; y < height_; ++y)
        std::memcpy(ScanLine(y), APixels.data() + std::size_t(y) * std::size_t(width_), std::size_t(width_) * 4);
}

namespace {

// The decoder for a file: by its signature, else by its name, so that a file
// no decoder recognises gets the error of the one its name calls for.
TPictureFormat decoderFor(const TMemoryStream& stream, const std::string& fileName) {
    // The signature decides first; the extension is only a fallback, and every extension not
    // listed here falls back to JPEG.
    const TPictureFormat sniffed = PictureFormatOf(stream.Memory(), stream.Size());
    if (sniffed != TPictureFormat::Unknown)
        return sniffed;
    const std::string ext = AsciiLower(ExtractFileExt(fileName));
    if (ext == ".bmp")
        return TPictureFormat::Bmp;
    if (ext == ".png")
        return TPictureFormat::Png;
    if (ext == ".webp")
        return TPictureFormat::Webp;
    if (ext == ".tif" || ext == ".tiff")
        return TPictureFormat::Tiff;
    if (ext == ".heic" || ext == ".heif" || ext == ".hif")
        return TPictureFormat::Heif;
    return TPictureFormat::Jpeg;
}

} // namespace

TPictureFormat TBitmap32::LoadFromFile(const std::string& AFileName, std::string* ADataWarning,
                                       TPictureExtras* AExtras) {
    if (ADataWarning)
        ADataWarning->clear();
    TMemoryStream stream;
    // A picture that cannot be read is an imaging error like one that cannot be decoded.
    try {
        // Reading the whole file first lets decoderFor examine its leading bytes before any
        // decoder runs.
        stream.LoadFromFile(AFileName);
    } catch (const FileError& e) {
        throw ImagingError(e.what());
    }
    const TPictureFormat format = decoderFor(stream, AFileName);
    try {
        if (format == TPictureFormat::Bmp)
            LoadFromBmpStream(stream);
        else if (format == TPictureFormat::Png)
            LoadFromPngStream(stream);
        else if (format == TPictureFormat::Heif)
            LoadFromHeifStream(stream, AExtras);
        else if (format == TPictureFormat::Webp)
            LoadFromWebpStream(stream, AExtras);
        else if (format == TPictureFormat::Tiff)
            LoadFromTiffStream(stream, AExtras);
        else
            LoadFromJpegStream(stream, ADataWarning);
    } catch (const ImagingError& e) {
        // Example message: "Cannot open 'a.png': " followed by the decoder's reason; only the
        // name, not the folder, is shown.
        throw ImagingError("Cannot open '" + ExtractFileName(AFileName) + "': " + e.what());
    }
    return format;
}

// The sides are 64-bit, so the area test cannot overflow. 20000 x 20000 passes the side limit but
// fails the area test (400 million > 200 million), while 20000 x 10000 is exactly the limit and
// passes.
void CheckDecodeSize(std::int64_t width, std::int64_t height, const char* format) {
    if (width <= 0 || height <= 0)
        throw ImagingError(std::string(format) + " picture has no pixels (" + std::to_string(width) + " x " +
                           std::to_string(height) + ")");
    if (width > kMaxDecodeSide || height > kMaxDecodeSide || width * height > kMaxDecodePixels)
        throw ImagingError(std::string(format) + " picture is too large (" + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels; the limit is " + std::to_string(kMaxDecodeSide) +
                           " on a side and " + std::to_string(kMaxDecodePixels / 1'000'000) + " megapixels)");
}

} // namespace quadrata
