/*
 * Holds a stack's pages in order, each with a recipe, state and optional history, together with an
 * optional current index and an id counter. The editing methods keep the current index on the same
 * page where possible. As these methods maintain it, current_ holds a valid index whenever pages_
 * is non-empty. Output names and fallback placement are settled when a recipe is made or written
 * to the manifest. The manifest has one JSON line per page and can be read back into a new stack
 * with fresh ids.
 */
#include "PageStack.h"

#include "RecipeJson.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace quadrata {

const char* PageStateName(TPageState state) {
    switch (state) {
    case TPageState::Waiting:
        return "waiting";
    case TPageState::Detecting:
        return "detecting";
    case TPageState::Found:
        return "found";
    case TPageState::Review:
        return "review";
    case TPageState::Adjusted:
        return "adjusted";
    case TPageState::Made:
        return "made";
    case TPageState::Saved:
        return "saved";
    case TPageState::Failed:
        return "failed";
    }
    // Returned only for a value outside the enum's named members.
    return "?";
}

void TPageStack::Add(const std::vector<std::string>& files, const TPhotoRecipe& defaults) {
    for (const std::string& file : files) {
        TStackPage page;
        // Ids only ever increase within one stack object, so a removed page's id is never handed
        // out again.
        page.Id = nextId_++;
        page.Recipe = defaults;
        page.Recipe.Input = file;
        // A cleared Output lets OutputRecipe name the page later by pattern and position.
        // Duplicate files get separate pages, and an empty list changes nothing.
        page.Recipe.Output.clear();
        pages_.push_back(std::move(page));
    }
    if (!current_ && !pages_.empty())
        current_ = 0;
}

void TPageStack::Remove(std::size_t index) {
    if (index >= pages_.size())
        return;
    pages_.erase(pages_.begin() + std::ptrdiff_t(index));
    // Example with 5 pages and current 3: removing 1 gives current 2; removing 3 keeps index 3,
    // now the following page. Removing the last page while it is current moves current back to the
    // new last page.
    if (pages_.empty())
        current_.reset();
    else if (current_ && (*current_ > index || *current_ == pages_.size()))
        current_ = *current_ - 1;
}

void TPageStack::Move(std::size_t from, std::size_t to) {
    if (from >= pages_.size() || to >= pages_.size() || from == to)
        return;
    // Erasing and then inserting at `to` in the shortened vector leaves the page exactly at `to`.
    TStackPage page = std::move(pages_[from]);
    pages_.erase(pages_.begin() + std::ptrdiff_t(from));
    pages_.insert(pages_.begin() + std::ptrdiff_t(to), std::move(page));
    // The current page stays the same page.
    if (current_) {
        std::size_t c = *current_;
        // Example: for A B C D with current 2 (C), Move(0, 3) gives B C D A and current 1, while
        // Move(3, 1) gives A D B C and current 3.
        if (c == from)
            c = to;
        else if (from < c && to >= c)
            --c;
        else if (from > c && to <= c)
            ++c;
        current_ = c;
    }
}

void TPageStack::Turn(std::size_t index, bool clockwise) {
    // at() throws std::out_of_range for a bad index, whereas Remove and SetCurrent ignore one.
    TStackPage& page = pages_.at(index);
    // Quarter turns to the right: None 0, Right 1, Half 2, Left 3.
    const int quarters[] = {0, 3, 1, 2}; // indexed by TTurn: None, Left, Right, Half
    const int q = quarters[int(page.Recipe.TurnBy)];
    page.Recipe.TurnBy = [&] {
        // Adding 3 is a quarter turn back, modulo 4. Example: Left (3) turned clockwise gives 0,
        // None; None turned back gives 3, Left.
        const int to = (q + (clockwise ? 1 : 3)) % 4;
        return to == 0 ? TTurn::None : to == 1 ? TTurn::Right : to == 2 ? TTurn::Half : TTurn::Left;
    }();
    page.Recipe.Subject.reset();
    page.Recipe.Corners.reset();
    page.Recipe.Markers.reset();
    page.History.reset();
    page.Confidence.reset();
    // Waiting lets detection run again for the new orientation.
    page.State = TPageState::Waiting;
}

void TPageStack::SetCurrent(std::size_t index) {
    // An out-of-range index is ignored.
    if (index < pages_.size())
        current_ = index;
}

bool TPageStack::Next() {
    if (!current_ || *current_ + 1 >= pages_.size())
        return false;
    ++*current_;
    return true;
}

bool TPageStack::Previous() {
    if (!current_ || *current_ == 0)
        return false;
    --*current_;
    return true;
}

std::optional<std::size_t> TPageStack::NextToReview() const {
    const std::size_t n = pages_.size();
    // Without a current page the search starts at index 0. On an empty stack n is 0 and the loop
    // never runs. Example with 5 pages and current 3: it checks 4, 0, 1, 2 and finally 3 itself.
    const std::size_t start = current_ ? *current_ : n - 1;
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t i = (start + step) % n;
        if (pages_[i].State == TPageState::Review)
            return i;
    }
    return std::nullopt;
}

void TPageStack::ApplyTo(std::size_t from, TApplyPart part, bool followingOnly) {
    // at() throws for a bad `from`. With followingOnly false, every page except `from` is changed.
    const TPhotoRecipe source = pages_.at(from).Recipe;
    for (std::size_t i = followingOnly ? from + 1 : 0; i < pages_.size(); ++i) {
        if (i == from)
            continue;
        TStackPage& page = pages_[i];
        TPhotoRecipe& r = page.Recipe;
        // Everything runs both blocks; Placement skips the output block, and Output skips this
        // one.
        if (part != TApplyPart::Output) {
            r.Corners = source.Corners;
            r.Subject = source.Subject;
            r.SubjectAuto = source.SubjectAuto;
            r.IfNoSubject = source.IfNoSubject;
            r.IfNoneGiven = source.IfNoneGiven;
            r.Markers = source.Markers;
            r.Model = source.Model;
            r.SpreadPage = source.SpreadPage;
            // Straightening from lines is the placement of a whole photo.
            r.Upright = source.Upright;
            r.Guides = source.Guides;
            r.UprightCrop = source.UprightCrop;
            r.AspectX = source.AspectX;
            r.AspectY = source.AspectY;
            r.AspectEstimated = source.AspectEstimated;
            r.RealSize = source.RealSize;
            // The old history belonged to the replaced placement. A Failed page keeps its state.
            page.History.reset();
            if (page.State != TPageState::Failed)
                page.State = TPageState::Adjusted;
        }
        if (part != TApplyPart::Placement) {
            r.LongSide = source.LongSide;
            r.Size = source.Size;
            r.FullSize = source.FullSize;
            r.PlainCopy = source.PlainCopy;
            r.Background = source.Background;
            r.Enhance = source.Enhance;
            r.Filters = source.Filters;
            r.Format = source.Format;
            r.Quality = source.Quality;
            r.Texts = source.Texts;
        }
    }
}

TStackPage* TPageStack::FindById(std::uint64_t id) {
    // The pointer is invalidated by anything that erases from or grows pages_, as for any
    // std::vector element.
    for (TStackPage& page : pages_)
        if (page.Id == id)
            return &page;
    return nullptr;
}

std::optional<std::size_t> TPageStack::IndexOf(std::uint64_t id) const {
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].Id == id)
            return i;
    return std::nullopt;
}

std::vector<std::size_t> TPageStack::NearestFirst() const {
    std::vector<std::size_t> order;
    if (pages_.empty())
        return order;
    const std::size_t c = current_.value_or(0);
    order.push_back(c);
    // Each distance d adds at most the two pages at c+d and c-d, so each index appears once.
    // Example with 5 pages and current 1: the order is 1, 2, 0, 3, 4.
    for (std::size_t d = 1; order.size() < pages_.size(); ++d) {
        if (c + d < pages_.size())
            order.push_back(c + d);
        if (d <= c)
            order.push_back(c - d);
    }
    return order;
}

TPhotoRecipe TPageStack::OutputRecipe(std::size_t index, const std::string& folder, const std::string& pattern) const {
    TPhotoRecipe r = pages_.at(index).Recipe;
    if (r.Output.empty()) {
        // The page number is the position plus 1, so names follow the current order. An unset
        // format names a .jpg.
        const std::string name = OutputNameFor(pattern, index + 1, r.Input, r.Format.value_or(TOutputFormat::Jpeg));
        r.Output = folder.empty() ? name : (std::filesystem::path(folder) / name).string();
    }
    // Only a page with no placement choice at all, and not a plain copy, gets automatic subject
    // search, falling back to the full photo.
    if (!r.Subject && !r.Corners && !r.Markers && !r.SubjectAuto && !r.PlainCopy) {
        r.SubjectAuto = true;
        r.IfNoSubject = TIfNone::Full;
        r.IfNoneGiven = true;
    }
    return r;
}

std::string TPageStack::ToManifest(const std::string& folder, const std::string& pattern) const {
    std::string out;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        out += RecipeToJson(OutputRecipe(i, folder, pattern)) + "\n";
    return out;
}

TPageStack TPageStack::FromManifest(std::string_view text, const TPhotoRecipe& defaults,
                                    std::vector<std::string>* problems) {
    TPageStack stack;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline takes the rest of the text and empties it, which ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank lines still count, so reported numbers match the file's lines.
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        // A line the parser rejects never reaches RecipeFromJson. Only RecipeError is caught; any
        // other exception propagates.
        const TRecipeLine head = ParseRecipeLine(line, number);
        std::string error = head.Error;
        if (error.empty()) {
            try {
                TStackPage page;
                page.Id = stack.nextId_++;
                page.Recipe = RecipeFromJson(defaults, line);
                stack.pages_.push_back(std::move(page));
            } catch (const RecipeError& e) {
                error = e.what();
            }
        }
        // Bad lines are skipped, and `problems` may be null.
        if (!error.empty() && problems)
            problems->push_back("line " + std::to_string(number) + ": " + error);
    }
    if (!stack.pages_.empty())
        stack.current_ = 0;
    return stack;
}

std::string OutputNameFor(const std::string& pattern, std::size_t pageNumber, const std::string& source,
                          TOutputFormat format) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        // std::string::compare clamps the length near the end of the pattern, so a short tail is a
        // mismatch rather than an error.
        if (pattern.compare(i, 6, "{name}") == 0) {
            out += std::filesystem::path(source).stem().string();
            i += 6;
        } else if (pattern.compare(i, 3, "{n}") == 0) {
            out += std::to_string(pageNumber);
            i += 3;
        } else if (pattern.compare(i, 3, "{n:") == 0 && i + 5 <= pattern.size() && pattern[i + 4] == '}' &&
                   pattern[i + 3] >= '1' && pattern[i + 3] <= '9') {
            char buffer[32];
            // Example: "scan_{n:3}_{name}" for page 7 of "/a/IMG_12.heic" in Jpeg gives
            // "scan_007_IMG_12.jpg". A width digit of 0, or two digits, is copied literally. The
            // 32-byte buffer holds any 64-bit number padded to 9 digits.
            std::snprintf(buffer, sizeof buffer, "%0*zu", pattern[i + 3] - '0', pageNumber);
            out += buffer;
            i += 5;
        } else {
            out += pattern[i++];
        }
    }
    switch (format) {
    case TOutputFormat::Png:
        return out + ".png";
    case TOutputFormat::Bmp:
        return out + ".bmp";
    case TOutputFormat::Tiff:
        return out + ".tif";
    default:
        // Jpeg and any format not listed above get .jpg.
        return out + ".jpg";
    }
}

} // namespace quadrata
