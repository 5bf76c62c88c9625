/*
 * Turns an argument list into a TCliOptions and checks it. applyArgs walks the list once,
 * splitting "--name=value", handing any recipe key to ApplyRecipeKey and filling the remaining
 * fields itself; ParseCliOptions runs that walk on fresh defaults and then checks the options as a
 * whole, and CheckOptionCombinations holds the checks that are also run for each manifest line.
 * Errors from the recipe code arrive as RecipeError and are rethrown as UsageError with the same
 * message, so a caller catches one type. UsageText returns the help text, with the effect codes
 * taken from EffectCodeHelp.
 */
#include "CliOptions.h"

#include "CurvedPlan.h"

#include <limits>

namespace quadrata::cli {

namespace {

// Passes the bounds on to ParseWholeNumber unchanged and only turns its RecipeError into a
// UsageError; option is the name used in that message.
int parseInt(const std::string& option, const std::string& text, int lo, int hi) {
    try {
        return ParseWholeNumber(option, text, lo, hi);
    } catch (const RecipeError& e) {
        throw UsageError(e.what());
    }
}

// With takeInputs false, every argument that is not a known option, including "--" and bare file
// names, is rejected as an unknown option. A repeated option overwrites the field set by an
// earlier one, while inputs accumulate in order.
void applyArgs(TCliOptions& o, const std::vector<std::string>& args, bool takeInputs) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasInlineValue = false;
        // Only arguments starting with "--" are split at their first '=': "--jobs=4" gives arg
        // "--jobs" and value "4", and "--title=" gives an empty inline value. "-o=x" is not split
        // and ends up as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        // An inline value wins; otherwise the following argument is consumed and i advanced so the
        // loop skips it. That argument is taken as it stands, so "-o --force" sets Output to
        // "--force".
        auto next = [&]() -> std::string {
            if (hasInlineValue)
                return value;
            if (i + 1 >= args.size())
                throw UsageError(arg + ": a value is missing");
            return args[++i];
        };
        // Rejects a value given to an option that is only a switch, such as "--force=yes".
        auto flag = [&] {
            if (hasInlineValue)
                throw UsageError(arg + " takes no value");
        };

        // The name without its dashes is looked up among the recipe keys. Because this lookup
        // comes before the fixed options below (only -o/--output is tested first), a recipe key
        // sharing a name with one of them would take its place.
        const TRecipeKey* recipeKey =
            arg.rfind("--", 0) == 0 ? FindRecipeKey(std::string_view(arg).substr(2)) : nullptr;
        if (arg == "-o" || arg == "--output") {
            o.Output = next();
        } else if (recipeKey) {
            // What shapes each photo: the recipe reads its own values.
            std::string text = "true";
            if (recipeKey->Flag)
                flag();
            else
                text = next();
            try {
                ApplyRecipeKey(o, recipeKey->Name, text);
            } catch (const RecipeError& e) {
                throw UsageError(e.what());
            }
        } else if (arg == "--report") {
            o.ReportPath = next();
            // An empty name, as from "--report=", is refused; "-" is passed through and names
            // standard output.
            if (o.ReportPath.empty())
                throw UsageError("--report: give a file name or - for standard output");
        } else if (arg == "--pdf") {
            o.PdfPath = next();
            if (o.PdfPath.empty())
                throw UsageError("--pdf: give a file name");
        } else if (arg == "--ocr") {
            o.OcrLanguages = next();
            if (o.OcrLanguages.empty())
                throw UsageError("--ocr: give language codes such as eng or eng+jpn");
        } else if (arg == "--title") {
            o.Title = next();
        } else if (arg == "--pdfa") {
            flag();
            o.PdfA = true;
        } else if (arg == "--force") {
            flag();
            o.Force = true;
        } else if (arg == "--jobs") {
            o.Jobs = parseInt(arg, next(), 1, 256);
        } else if (arg == "--dry-run") {
            flag();
            o.DryRun = true;
        } else if (arg == "--manifest") {
            o.ManifestPath = next();
            if (o.ManifestPath.empty())
                throw UsageError("--manifest: give a file name or - for standard input");
        } else if (arg == "--shard") {
            // Only the first slash splits: "2/8" gives count text "8" and index text "2", while
            // "1/2/3" hands "2/3" to the count's parse, which then decides.
            const std::string v = next();
            const auto slash = v.find('/');
            if (slash == std::string::npos)
                throw UsageError("--shard: '" + v + "' is not K/N (e.g. 2/8)");
            // The count is parsed first so that it can bound the index: with "2/8" the index must
            // lie in 1..8, and "9/8" is refused.
            o.ShardCount = parseInt(arg, v.substr(slash + 1), 1, std::numeric_limits<std::int32_t>::max());
            o.ShardIndex = parseInt(arg, v.substr(0, slash), 1, o.ShardCount);
        } else if (arg == "--split-spread") {
            flag();
            o.SplitSpread = true;
        } else if (arg == "--rig") {
            flag();
            o.Rig = true;
        } else if (arg == "--resume") {
            flag();
            o.Resume = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help and version only set a field; the remaining arguments are still parsed and can
            // still throw.
            o.Help = true;
        } else if (arg == "--version") {
            o.Version = true;
        } else if (arg == "--" && takeInputs) {
            for (++i; i < args.size(); ++i)
                o.Inputs.push_back(args[i]);
        } else if ((arg.size() > 1 && arg[0] == '-') || !takeInputs) {
            throw UsageError("unknown option '" + arg + "' (see --help)");
        } else {
            o.Inputs.push_back(arg);
        }
    }
}

} // namespace

// Applies an argument list onto options already filled in, accepting no inputs and running none of
// ParseCliOptions' whole-set checks.
void ApplyCliArgs(TCliOptions& options, const std::vector<std::string>& args) {
    applyArgs(options, args, false);
}

// Starts from TCliOptions defaults, then checks the result in a fixed order, so the first failing
// check gives the message.
TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
    TCliOptions o;
    applyArgs(o, args, true);
    // Returned before any check, so "--help" or "--version" alone succeeds without inputs or an
    // output.
    if (o.Help || o.Version)
        return o;
    // Photos come either from the argument list or from the manifest, never both.
    if (!o.ManifestPath.empty() && !o.Inputs.empty())
        throw UsageError("give the photos either as inputs or in --manifest, not both");
    if (o.Inputs.empty() && o.ManifestPath.empty())
        throw UsageError("no input file (see --help)");
    // An output is needed unless a manifest or a PDF is given: each manifest line may name its own
    // output, and a PDF is an output by itself.
    if (o.Output.empty() && o.ManifestPath.empty() && o.PdfPath.empty())
        throw UsageError("no output: give -o OUTPUT or --pdf FILE (see --help)");
    if (o.PdfPath.empty()) {
        // The first PDF-only option found is named, tested in the order --ocr, --title, --pdfa, so
        // with all three only --ocr is reported.
        const char* pdfOnly = !o.OcrLanguages.empty() ? "--ocr" : !o.Title.empty() ? "--title" : o.PdfA ? "--pdfa" : nullptr;
        if (pdfOnly)
            throw UsageError(std::string(pdfOnly) + " needs --pdf FILE");
    }
    if (o.Resume && o.Force)
        throw UsageError("--resume keeps existing outputs and --force replaces them: choose one");
    // With a manifest these are checked for each line, which may supply
    // what the command line leaves out (such as the subject).
    if (o.ManifestPath.empty())
        CheckOptionCombinations(o);
    return o;
}

// The recipe's own checks run first, then the checks across options. These read only the options
// passed in, so they can be rerun on each manifest line's merged options.
void CheckOptionCombinations(const TCliOptions& o) {
    try {
        CheckRecipe(o);
    } catch (const RecipeError& e) {
        throw UsageError(e.what());
    }
    if (o.SplitSpread && !o.Subject && !o.SubjectAuto && o.Model != TWarpModel::Curved)
        throw UsageError("--split-spread needs --subject or --model curved");
    // The --rig check applies only when ManifestPath is empty; with a manifest this condition is
    // never tested here.
    if (o.Rig && o.ManifestPath.empty() && !RecipeSearchesSubject(o))
        throw UsageError("--rig settles searched subjects: it needs --subject auto (or --model curved)");
    if (o.SplitSpread && o.SpreadPage != TSpreadPage::None)
        throw UsageError("--split-spread makes both pages: leave out --spread-page");
}

// The help text is fixed here, defaults in parentheses included; only the effect codes come from
// EffectCodeHelp, so changing an option or its default means editing this text as well.
std::string UsageText() {
    return R"(Usage: quadrata-cli [options] INPUT... -o OUTPUT
       quadrata-cli [options] INPUT... --pdf FILE [-o FOLDER]
       quadrata-cli [options] --manifest FILE [-o FOLDER] [--pdf FILE]

Straightens photographs as the Quadrata window does: open, turn upright,
warp the photo's corners onto the output, sharpen, filter, save.
With one input OUTPUT is a file (.jpg/.jpeg, .png or .bmp); with several it
is an existing folder and --format picks the format.

Geometry:
  --orientation apply|keep   turn a JPEG upright from its Exif Orientation (apply)
  --turn left|right|180      turn the photo after orientation
  --mirror horizontal|vertical
  --long-side N              longer output side, 2..10000 (1600)
  --model bilinear|perspective|curved  bilinear: the corners' bilinear map
                             (default); perspective: straight lines stay
                             straight; curved: a page bent toward the spine or
                             curled is flattened along its text lines (the
                             page is searched unless --subject gives it; the
                             perspective model when the fit is not trusted)
  --split-spread             an open book: each photo gives its two pages,
                             split at the spine, as NAME-left.EXT and
                             NAME-right.EXT (needs --subject or --model curved)
  --spread-page left|right   only that page of the spread (a manifest key too)
  --aspect W:H|original|estimated  output ratio (original); estimated: the
                             subject's true proportions (needs --subject)
  --real-size WxH[mm|cm|in]  the subject's real size: its exact ratio, and a
                             JPEG output records the print resolution
  --full-size                longer side = the subject's longest edge in photo pixels
  --size WxH                 output size, overrides --long-side and --aspect
  --corners "x,y x,y x,y x,y"  where the photo's corners land (output pixels;
                             top-left, top-right, bottom-left, bottom-right)
  --subject "x,y x,y x,y x,y"  the subject's corners in the upright photo
                             ((0,0) is the top-left corner of the top-left
                             pixel); they are carried onto the output's corners
  --subject auto             find the subject (page, card, ...) in each photo
  --if-none fail|skip|full   with --subject auto, a photo where none is found:
                             fails (fail, default), is left out (skip), or is
                             made from the whole photo (full)
  --if-review make|skip|fail with --subject auto, a photo whose subject was
                             found but flagged for review (the search was
                             unsure): made from the best guess and flagged in
                             the report (make, default), left out (skip), or
                             failed (fail)
  --rig                      a fixed camera (copy stand, tripod, book cradle):
                             every page is searched first, then each page the
                             search is unsure of takes the placement of the
                             nearest sure page (in input order); see the guide
  --plain-copy               copy the upright photo unchanged
  --upright level|vertical|full|auto  straighten the photo from its own
                             straight lines: level (the roll), vertical
                             (verticals vertical and parallel), full (and the
                             main horizontals horizontal), auto (the most the
                             lines support); left as it is when too few agree
  --guides "v:x1,y1,x2,y2 h:x1,y1,x2,y2"  straighten along two to four guide
                             lines instead: v stands vertical, h lies level
  --upright-crop largest|none  with --upright or --guides: crop to the largest
                             rectangle without empty corners (largest, default)
                             or keep the whole turned photo (none)
  --background RRGGBB        colour around the photo (FFFFFF)
  --enhance 0..5             pixel enhancer level (0)

Filters:
  --effect CODE              colour effect: )" +
           EffectCodeHelp() + R"( (0)
  --select-color RRGGBB      colour kept by effect 1 (FFFFFF)
  --contrast 0..40           contrast strength (0: none)
  --division -20..20         contrast dividing level (0)
  --fringe none|color|mono   fringe mode (none)
  --fringe-width 0..40       0 wide .. 40 thin (20)
  --fringe-weight 0..40      0 heavy .. 40 light (0)
  --fringe-color RRGGBB      colour of the colour fringe (000000)

Saving:
  --quality 60..100          JPEG quality (94)
  --artist TEXT  --copyright TEXT  --software TEXT
                             Exif texts, at most 4000 bytes each
  --format jpg|png|bmp       format for a folder output (jpg)
  --force                    replace existing output files
  --jobs N                   photos processed at once (all cores)
  --dry-run                  print what would be made, write nothing
  --report PATH|-            one JSON line per photo (with --dry-run too)

PDF:
  --pdf FILE                 every output as a page of one PDF, in input order:
                             a JPEG output's own bytes, PNG and BMP losslessly;
                             with -o the page files are written as well
  --format jpg|png|bmp       the pages' format without -o (jpg)
  --ocr LANGS                an invisible, searchable text layer (Tesseract
                             language codes: eng, jpn, eng+jpn, ...)
  --title TEXT               the PDF's title (the first page's source name)
  --pdfa                     write PDF/A-2b
                             Page size: --real-size, else the output's
                             recorded print resolution, else 300 dpi.

Batches:
  --manifest FILE|-          JSON Lines, one photo a line, instead of INPUT...:
                             {"input": "a.jpg", "output": "a-flat.jpg", "aspect": "3:4"}
                             "output" is optional (then named under -o FOLDER);
                             any other key is a long option without its dashes
                             and overrides the command line for that photo
  --shard K/N                only photos at positions p (1-based, in the input
                             list or manifest lines) with (p-1) mod N = K-1
  --resume                   skip photos whose output already exists

  --help, --version

Exit status: 0 every photo made (or skipped), 1 any failed, 2 bad command line.

Examples:
  quadrata-cli page.jpg -o page-flat.jpg --subject "412,300 3620,260 380,2900 3700,2950" --aspect 210:297
  quadrata-cli pages/*.jpg -o flat/ --subject auto --model perspective --aspect estimated --if-none skip
  quadrata-cli stand/*.jpg -o flat/ --subject auto --rig --model perspective --aspect 210:297
  quadrata-cli book/*.jpg -o flat/ --model curved --aspect estimated --split-spread
  quadrata-cli stand/*.jpg -o flat/ --corners "-40,-25 1640,-10 -30,1230 1650,1215" --size 1600x1200
  quadrata-cli scan.png -o scan-out.png --plain-copy --contrast 10
  quadrata-cli --manifest batch.jsonl -o flat/ --shard 2/4 --resume --report shard2.jsonl
  quadrata-cli pages/*.jpg --subject auto --model perspective --pdf pages.pdf --ocr eng
  quadrata-cli --manifest batch.jsonl -o flat/ --resume --pdf book.pdf   (after the shards)
)";
}

} // namespace quadrata::cli
