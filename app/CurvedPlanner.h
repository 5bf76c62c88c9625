// Plans the curved page model's output on a worker thread: the sheet is
// fitted to the page's text lines (PlanOutput, the same road Make and the
// command line take), which takes too long to do on the GUI thread while
// handles are dragged. The window asks for the plan of its current recipe;
// the newest request wins, and the plan arrives on the GUI thread.
#pragma once

#include "PhotoPlan.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quadrata {

class TBitmap32;
class TMemoryStream;

// A planned recipe: the plan, or why there is none (corners that give no map).
struct TCurvedPlanResult {
    TPhotoRecipe Recipe;
    std::optional<TOutputPlan> Plan;
    std::string Error;
};

class TCurvedPlanner : public QObject {
public:
    explicit TCurvedPlanner(QObject* AParent = nullptr);
    // Waits for a plan being made; it is dropped.
    ~TCurvedPlanner() override;

    // The photo and its Exif block the plans are for; copied at the first
    // request after Forget (the caller may change its pixels afterwards).
    // Forget drops the copy and every plan, also one still being made.
    void Forget();
    // Asks for the plan of ARecipe on the photo; a request that has not
    // started yet is replaced. Nothing is asked when the plan is known or
    // being made.
    void Request(const TBitmap32& APhoto, const TMemoryStream& AExif, const TPhotoRecipe& ARecipe);
    // The plan of ARecipe once made; null before.
    const TCurvedPlanResult* ResultFor(const TPhotoRecipe& ARecipe) const;
    // True while a plan is being made or waits to be.
    bool Busy() const { return running_ || pending_.has_value(); }

    // Called on the GUI thread when a plan arrived.
    std::function<void()> OnPlanned;

    // The parts of a recipe that decide its plan: the output's look
    // (filters, quality, texts, background, enhancer) does not.
    static TPhotoRecipe PlanningPart(const TPhotoRecipe& ARecipe);

private:
    void start(TPhotoRecipe ARecipe);

    QThreadPool pool_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const TBitmap32> photo_;
    std::shared_ptr<const TMemoryStream> exif_;
    bool running_ = false;
    std::optional<TPhotoRecipe> runningRecipe_;
    std::optional<TPhotoRecipe> pending_;
    std::optional<TCurvedPlanResult> result_;
};

} // namespace quadrata
