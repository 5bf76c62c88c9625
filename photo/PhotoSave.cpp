// The made picture and the file to save: the second half of the road that
// PhotoPlan.h describes.
#include "PhotoPlan.h"

#include "CameraGeometry.h"
#include "CurvedPlan.h"
#include "RowBands.h"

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
                          int threads) {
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
    TSavedJpeg saved = BuildJpegForSave(output, filters, recipe.Quality, exifStream, recipe.Texts, carried, threads);
    // Pixels per unit, so that printing at 100 % gives the real size.
    if (recipe.RealSize && !recipe.PlainCopy)
        saved.PrintSizeFailed =
            !SetJpegPrintSize(saved.Stream, output.Width(), output.Height(), recipe.RealSize->WidthMm,
                              recipe.RealSize->HeightMm, recipe.RealSize->GivenIn == TRealSize::Unit::Inch);
    return saved;
}

TMadeFile MakeFile(TOpenedPhoto& photo, const TOutputPlan& plan, const TPhotoRecipe& recipe, TOutputFormat format,
                   int threads) {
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
