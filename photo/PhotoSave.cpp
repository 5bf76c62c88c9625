// The made picture and the file to save: the second half of the road that
// PhotoPlan.h describes.
#include "PhotoPlan.h"

#include "CameraGeometry.h"
#include "CurvedPlan.h"
#include "RowBands.h"
#include "RowProgress.h"

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace quadrata {

std::optional<std::int32_t> MakePlannedOutput(TBitmap32& dst, const TBitmap32& src, const TOutputPlan& plan,
                                              const TPhotoRecipe& recipe, int threads) {
    if (recipe.Model == TWarpModel::Curved && plan.Dewarp && plan.Dewarp->Applied) {
        MakeCurvedOutput(dst, src, plan, recipe, threads);
        return std::nullopt;
    }
    if (recipe.Model != TWarpModel::Bilinear || plan.Upright) {
        MakePerspectiveOutput(dst, src, plan.Homography, plan.Size, recipe.Background, recipe.Enhance,
                              WorkerCount(threads));
        return std::nullopt;
    }
    return MakeOutput(dst, src, plan.Corners, plan.Size, recipe.Background, recipe.Enhance, threads);
}

TSavedJpeg BuildSavedFile(const TBitmap32& output, const TFilterParams& filters, TOutputFormat format,
                          const TPhotoRecipe& recipe, const TMemoryStream& exifStream, const TCarriedSegments& carried,
                          int threads, const TRowsReady& rowsReady) {
    if (format == TOutputFormat::Png)
        return BuildPngForSave(output, filters, exifStream, recipe.Texts, carried);
    if (format == TOutputFormat::Tiff) {
        TPrintResolution print;
        const bool printSize =
            recipe.RealSize && !recipe.PlainCopy &&
            PrintResolutionFor(print, output.Width(), output.Height(), recipe.RealSize->WidthMm,
                               recipe.RealSize->HeightMm, recipe.RealSize->GivenIn == TRealSize::Unit::Inch);
        TSavedJpeg saved =
            BuildTiffForSave(output, filters, exifStream, recipe.Texts, carried, printSize ? &print : nullptr);
        saved.PrintSizeFailed = recipe.RealSize && !recipe.PlainCopy && !printSize;
        return saved;
    }
    if (format == TOutputFormat::Bmp) {
        TSavedJpeg saved;
        if (const std::unique_ptr<TBitmap32> filtered = FilteredCopy(output, filters, threads))
            filtered->SaveToBmpStream(saved.Stream);
        else
            output.SaveToBmpStream(saved.Stream);
        return saved;
    }
    TSavedJpeg saved =
        BuildJpegForSave(output, filters, recipe.Quality, exifStream, recipe.Texts, carried, threads, rowsReady);
    // Pixels per unit, so that printing at 100 % gives the real size.
    if (recipe.RealSize && !recipe.PlainCopy)
        saved.PrintSizeFailed =
            !SetJpegPrintSize(saved.Stream, output.Width(), output.Height(), recipe.RealSize->WidthMm,
                              recipe.RealSize->HeightMm, recipe.RealSize->GivenIn == TRealSize::Unit::Inch);
    return saved;
}

std::optional<std::int32_t> MakeFinishedOutput(TBitmap32& output, const TBitmap32& src, const TOutputPlan& plan,
                                               const TPhotoRecipe& recipe, const TFilterParams& filters,
                                               TBitmap32* filtered, int threads, const TFinishedRowsUser& user,
                                               const std::function<void()>& warpDone, const TRowsReady& photoRows) {
    std::optional<std::int32_t> mlt;
    const bool bilinear = recipe.Model == TWarpModel::Bilinear && !plan.Upright;
    // The bilinear warp leaves uncovered pixels as they were; the
    // perspective renderer writes every pixel.
    if (bilinear)
        output.SetSize(plan.Size.Width, plan.Size.Height, recipe.Background);
    else
        output.SetSizeUninitialized(plan.Size.Width, plan.Size.Height);
    if (filtered && !FilterChainActive(filters))
        *filtered = TBitmap32();
    if (!output.HasPixels())
        return bilinear ? std::optional<std::int32_t>(0) : std::nullopt;
    const std::int32_t h = output.Height();
    TRowProgress rendered(h), finished(h);
    std::atomic<bool> stop{false};
    std::exception_ptr userFailure;
    {
        std::jthread warper([&] {
            try {
                const TRowsDone done = [&](std::int32_t first, std::int32_t last) { rendered.Done(first, last); };
                if (bilinear) {
                    mlt =
                        DrawWarped(output, src, plan.Corners, recipe.Background, WorkerCount(threads), done, photoRows);
                } else {
                    RenderPerspective(output, src, plan.Homography, recipe.Background, WorkerCount(threads), done,
                                      photoRows);
                }
                rendered.Done(0, h);
            } catch (...) {
                rendered.Fail(std::current_exception());
            }
            if (warpDone)
                warpDone();
        });
        std::jthread finisher([&] {
            try {
                FinishRowsInOrder(output, rendered, finished, 4, recipe.Enhance, filters, stop, filtered);
            } catch (...) {
                finished.Fail(std::current_exception());
            }
        });
        try {
            if (user)
                user(finished);
            else
                finished.WaitFor(h);
        } catch (...) {
            userFailure = std::current_exception();
            stop = true;
        }
    }
    // What failed first says best what went wrong (out of memory in the warp
    // rather than the encoder's missing rows).
    if (const std::exception_ptr e = rendered.Failure())
        std::rethrow_exception(e);
    if (const std::exception_ptr e = finished.Failure())
        std::rethrow_exception(e);
    if (userFailure)
        std::rethrow_exception(userFailure);
    return mlt;
}

namespace {

// MakeFile for a JPEG on two or more cores: the warp, the enhancer with the
// filters, and the encoder (with the thumbnail's decoder beside it) run at
// once, each stage on the rows the one before has finished, so the encoder
// is not left to run alone after the rest. The bytes are those of the
// stages run one after the other.
TMadeFile makeJpegOverlapped(TOpenedPhoto& photo, const TOutputPlan& plan, const TPhotoRecipe& recipe, int threads,
                             const TRowsReady& photoRows) {
    TMadeFile made;
    made.Mlt = MakeFinishedOutput(
        made.Output, photo.Bitmap, plan, recipe, recipe.Filters, nullptr, threads,
        [&](TRowProgress& finished) {
            const TRowsReady ready = [&](std::int32_t rows) { return finished.WaitFor(rows); };
            made.Saved = BuildSavedFile(made.Output, TFilterParams{}, TOutputFormat::Jpeg, recipe, photo.ExifStream,
                                        photo.Carried, threads, ready);
        },
        // The photo has served; its memory goes to the encoder's side (once
        // its decoder, which may still fill rows the warp did not need, is done).
        [&] {
            if (photoRows)
                photoRows(photo.Bitmap.Height());
            photo.Bitmap = TBitmap32();
        },
        photoRows);
    return made;
}

} // namespace

TMadeFile MakeFile(TOpenedPhoto& photo, const TOutputPlan& plan, const TPhotoRecipe& recipe, TOutputFormat format,
                   int threads, const TRowsReady& photoRows) {
    const bool curved = recipe.Model == TWarpModel::Curved && plan.Dewarp && plan.Dewarp->Applied;
    // A small output gains nothing from the stages running at once.
    constexpr std::int64_t kOverlapPixels = 512 * 512;
    if (!recipe.PlainCopy && !curved && format == TOutputFormat::Jpeg && WorkerCount(threads) >= 2 &&
        std::int64_t(plan.Size.Width) * plan.Size.Height >= kOverlapPixels && photo.Bitmap.HasPixels())
        return makeJpegOverlapped(photo, plan, recipe, threads, photoRows);
    if (photoRows && photoRows(photo.Bitmap.Height()) < photo.Bitmap.Height())
        throw ImagingError("The photo's rows did not all come");
    TMadeFile made;
    if (recipe.PlainCopy) {
        made.Output = std::move(photo.Bitmap);
    } else {
        made.Mlt = MakePlannedOutput(made.Output, photo.Bitmap, plan, recipe, threads);
        photo.Bitmap = TBitmap32();
    }
    // Nothing needs the unfiltered output any more: the filters run on it in
    // place instead of on a copy.
    if (FilterChainActive(recipe.Filters))
        ApplyFilterChain(made.Output, recipe.Filters, threads);
    made.Saved = BuildSavedFile(made.Output, TFilterParams{}, format, recipe, photo.ExifStream, photo.Carried, threads);
    return made;
}

} // namespace quadrata
