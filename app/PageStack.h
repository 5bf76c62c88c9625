// A stack of pages in one window, free of any widget: the photos in order,
// each with its own recipe (placement, model, aspect, size, look), its
// state and its undo history; moving between them, reordering, turning,
// the next page to review, applying one page's choices to the others, and
// the stack as manifest lines that quadrata-cli makes identically.
#pragma once

#include "PhotoRecipe.h"
#include "PlacementHistory.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quadrata {

// Where a page stands, in the order a page goes through them.
enum class TPageState {
    Waiting,   // opened, not yet looked at
    Detecting, // its subject is being searched for
    Found,     // a subject was found and looks sure
    Review,    // a person should look: unsure, or none found
    Adjusted,  // placed by hand
    Made,      // its output is made
    Saved,     // its output is saved
    Failed,    // it could not be opened or made (Failure says why)
};

// The English name of a state, for logs and tests.
const char* PageStateName(TPageState state);

struct TStackPage {
    std::uint64_t Id = 0; // stays with the page through moves, unique in its stack
    TPhotoRecipe Recipe;  // Recipe.Input is the page's file
    TPageState State = TPageState::Waiting;
    std::string Failure;
    std::optional<double> Confidence; // the detection's, once it has run
    // The window's placement of this page and its undo steps; empty until
    // the page has been shown.
    std::optional<TPlacementHistory> History;
};

// Which of a page's choices "apply to the others" carries over.
enum class TApplyPart {
    Everything, // placement and output settings
    Placement,  // subject or corners or markers, model, aspect
    Output,     // size, background, enhancer, filters, format, quality, texts
};

class TPageStack {
public:
    // Appends pages for these files, each starting from `defaults`. The
    // first page added to an empty stack becomes the current one.
    void Add(const std::vector<std::string>& files, const TPhotoRecipe& defaults);
    // Removes page `index`; the current page stays the same page when it
    // can, else its neighbour.
    void Remove(std::size_t index);
    // Moves page `from` to position `to` (as a drag in the strip does).
    void Move(std::size_t from, std::size_t to);
    // A quarter turn of a page (right when `clockwise`); its placement is
    // forgotten, since its corners belong to the old orientation.
    void Turn(std::size_t index, bool clockwise);

    std::size_t Size() const { return pages_.size(); }
    bool Empty() const { return pages_.empty(); }
    TStackPage& Page(std::size_t index) { return pages_.at(index); }
    const TStackPage& Page(std::size_t index) const { return pages_.at(index); }
    const std::vector<TStackPage>& Pages() const { return pages_; }

    std::optional<std::size_t> Current() const { return current_; }
    void SetCurrent(std::size_t index);
    // The next or previous page; false at either end.
    bool Next();
    bool Previous();
    // The first page after the current one (wrapping round) that waits for a
    // review; nullopt when none does.
    std::optional<std::size_t> NextToReview() const;

    // Copies part of page `from`'s recipe to the other pages, or only to
    // those after it. A page given a placement this way counts as placed by
    // hand, and its undo history starts again from it.
    void ApplyTo(std::size_t from, TApplyPart part, bool followingOnly);

    // The order in which background work should visit the pages: the
    // current page first, then outward from it (next, previous, ...).
    std::vector<std::size_t> NearestFirst() const;

    // Page `index`'s recipe as it is made: its output, unless it names one,
    // named by `pattern` in `folder` (see OutputNameFor); a page without
    // any placement has its subject searched for, and made whole when none
    // is found.
    TPhotoRecipe OutputRecipe(std::size_t index, const std::string& folder, const std::string& pattern) const;

    // The stack as manifest lines (one recipe a line, RecipeToJson), each
    // with its output named by `pattern` in `folder` (see OutputNameFor).
    std::string ToManifest(const std::string& folder, const std::string& pattern) const;
    // A manifest read back: the pages of its good lines on top of
    // `defaults`; the bad lines' numbers and reasons in `problems`.
    static TPageStack FromManifest(std::string_view text, const TPhotoRecipe& defaults,
                                   std::vector<std::string>* problems = nullptr);

    // The page with this Id, or nullptr when it has been removed.
    TStackPage* FindById(std::uint64_t id);
    // Where the page with this Id stands, or nullopt when it has been removed.
    std::optional<std::size_t> IndexOf(std::uint64_t id) const;

private:
    std::vector<TStackPage> pages_;
    std::optional<std::size_t> current_;
    std::uint64_t nextId_ = 1;
};

// An output's file name from a pattern: "{n}" is the page number (1-based),
// "{n:3}" the same with leading zeros to three digits, "{name}" the source's
// name without folder and extension; the extension follows the format.
std::string OutputNameFor(const std::string& pattern, std::size_t pageNumber, const std::string& source,
                          TOutputFormat format);

} // namespace quadrata
