/*
 * Makes output plans on a one-thread pool for the planning part of a recipe, keeping one finished
 * result, the recipe being planned and at most one waiting recipe. Request skips a recipe that is
 * already planned or being planned, copies the photo and Exif once after each Forget, and either
 * starts a job or overwrites the waiting slot. When a job's result reaches this object's thread,
 * it replaces the stored result, starts the waiting recipe if there is one, and then calls
 * OnPlanned. A generation counter drops results of jobs started before Forget or destruction.
 */
#include "CurvedPlanner.h"

#include "EditBitmapUtils.h"
#include "MemoryStream.h"

#include <QMetaObject>

#include <cstring>
#include <exception>

namespace quadrata {

TCurvedPlanner::TCurvedPlanner(QObject* AParent) : QObject(AParent) {
    // One plan at a time: a newer request waits for the one being made.
    pool_.setMaxThreadCount(1);
}

TCurvedPlanner::~TCurvedPlanner() {
    ++generation_;
    pool_.clear();
    pool_.waitForDone();
}

TPhotoRecipe TCurvedPlanner::PlanningPart(const TPhotoRecipe& ARecipe) {
    // Only the look fields are reset to a default recipe's values, so two recipes that differ only
    // in them compare equal under SameRecipe and share one plan.
    TPhotoRecipe r = ARecipe;
    const TPhotoRecipe defaults;
    r.Filters = defaults.Filters;
    r.Quality = defaults.Quality;
    r.Texts = defaults.Texts;
    r.Background = defaults.Background;
    r.Enhance = defaults.Enhance;
    return r;
}

void TCurvedPlanner::Forget() {
    ++generation_;
    pool_.clear();
    running_ = false;
    runningRecipe_.reset();
    pending_.reset();
    result_.reset();
    photo_.reset();
    exif_.reset();
}

const TCurvedPlanResult* TCurvedPlanner::ResultFor(const TPhotoRecipe& ARecipe) const {
    // Only the latest result is kept: a recipe planned earlier but since replaced gives null.
    return result_ && SameRecipe(result_->Recipe, PlanningPart(ARecipe)) ? &*result_ : nullptr;
}

void TCurvedPlanner::Request(const TBitmap32& APhoto, const TMemoryStream& AExif, const TPhotoRecipe& ARecipe) {
    const TPhotoRecipe recipe = PlanningPart(ARecipe);
    if ((result_ && SameRecipe(result_->Recipe, recipe)) || (runningRecipe_ && SameRecipe(*runningRecipe_, recipe)))
        return;
    if (!APhoto.HasPixels())
        return;
    // The copy is taken only when none is held, so later requests ignore APhoto and AExif until
    // Forget drops it.
    if (!photo_) {
        auto copy = std::make_shared<TBitmap32>();
        copy->SetSizeUninitialized(APhoto.Width(), APhoto.Height());
        for (std::int32_t y = 0; y < APhoto.Height(); ++y)
            std::memcpy(copy->ScanLine(y), APhoto.ScanLine(y),
                        std::size_t(APhoto.Width()) * sizeof(*APhoto.ScanLine(y)));
        photo_ = std::move(copy);
        exif_ = std::make_shared<TMemoryStream>(AExif);
    }
    if (running_) {
        // Overwriting the waiting slot means only the newest request waits; older ones in between
        // are never planned.
        pending_ = recipe;
        return;
    }
    start(recipe);
}

void TCurvedPlanner::start(TPhotoRecipe ARecipe) {
    running_ = true;
    runningRecipe_ = ARecipe;
    // The job holds its own shared pointers to the photo and Exif, so Forget resetting the members
    // does not free what the job reads.
    pool_.start([this, generation = generation_, photo = photo_, exif = exif_, recipe = std::move(ARecipe)] {
        TCurvedPlanResult result;
        result.Recipe = recipe;
        // The fit never throws for any photo; corners that give no map do,
        // and a failure to allocate counts as no plan.
        try {
            result.Plan = PlanOutput(*photo, *exif, recipe, {"the subject corners", "the markers"});
        } catch (const std::exception& e) {
            // On a throw, Plan stays empty and the message is kept for the window.
            result.Error = e.what();
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, result = std::move(result)]() mutable {
                if (generation != generation_)
                    return;
                // The result is stored even without a plan, so ResultFor answers that recipe with
                // its Error.
                result_ = std::move(result);
                running_ = false;
                runningRecipe_.reset();
                if (pending_) {
                    TPhotoRecipe next = std::move(*pending_);
                    pending_.reset();
                    // The waiting recipe starts before OnPlanned is called, so the handler sees
                    // Busy() still true while a newer plan is on its way.
                    start(std::move(next));
                }
                if (OnPlanned)
                    OnPlanned();
            },
            Qt::QueuedConnection);
    });
}

} // namespace quadrata
