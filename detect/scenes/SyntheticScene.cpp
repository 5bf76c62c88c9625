// The scenes themselves: the document (a page of text or a card) is made,
// bent or turned, placed in the frame at a random perspective and laid over
// its background (SceneBackground.cpp); shadows and fingers come on top.
// Also the two accuracy figures.
#include "SceneInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace quadrata::detect::scenes {

using namespace detail;

namespace {

// A colour with the same value in all three channels, used for ink and grey levels.
cv::Scalar Gray(double v) {
    return cv::Scalar(v, v, v);
}

// A made-up word of 2 to 9 letters drawn from the table below; letters listed twice in it come up
// twice as often.
std::string RandomWord(TRandom& rnd) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzetaoinshr";
    std::string w;
    const int n = rnd.Int(2, 9);
    for (int i = 0; i < n; ++i)
        w += letters[rnd.Int(0, int(sizeof letters) - 2)];
    return w;
}

// Lines of text, now and then a heading or a picture block, kept inside `area`.
void WriteText(cv::Mat& page, cv::Rect area, double lineHeight, cv::Scalar ink, TRandom& rnd) {
    // doc is a view into page's pixels, so everything drawn on it lands on the page, and OpenCV's
    // drawing clips at the view's border, which keeps blocks and words that overrun the area
    // inside it; area is then moved to the view's own origin.
    cv::Mat doc = page(area);
    area.x = area.y = 0;
    const int font = rnd.Chance(0.5) ? cv::FONT_HERSHEY_SIMPLEX : cv::FONT_HERSHEY_DUPLEX;
    // Font scale and stroke follow the line height: a line height of 30 gives scale 1 and a stroke
    // of lround(1.6) = 2.
    const double scale = lineHeight / 30.0;
    const int thick = std::max(1, int(std::lround(scale * 1.6)));
    // y is the baseline of the line being written; it starts one line height down so the first
    // line's letters stay inside.
    double y = area.y + lineHeight;
    while (y < area.y + area.height) {
        // One draw picks the line's kind: under 0.06 a picture block (only with room for six more
        // lines), under 0.1 a heading, otherwise ordinary words.
        const double r = rnd.Uniform(0, 1);
        if (r < 0.06 && y + 6 * lineHeight < area.y + area.height) {
            // A picture block.
            const int h = int(rnd.Uniform(3, 6) * lineHeight);
            const int w = int(area.width * rnd.Uniform(0.3, 0.9));
            cv::rectangle(doc, cv::Rect(area.x, int(y - lineHeight * 0.7), w, h),
                          cv::Scalar(rnd.Uniform(40, 200), rnd.Uniform(40, 200), rnd.Uniform(40, 200)), cv::FILLED);
            // A block 3 to 6 lines high and 30 to 90 % of the width, then one line of space below
            // it.
            y += h + lineHeight;
            continue;
        }
        // Also reached by a picture draw with too little room left, which then becomes a heading.
        if (r < 0.1) {
            // Two words at 1.8 times the size and one stroke heavier, followed by 2.4 line heights
            // of space.
            cv::putText(doc, RandomWord(rnd) + " " + RandomWord(rnd), cv::Point(area.x, int(y + lineHeight * 0.5)),
                        font, scale * 1.8, ink, thick + 1, cv::LINE_AA);
            y += 2.4 * lineHeight;
            continue;
        }
        double x = area.x;
        // About one line in seven ends early, at 30 to 80 % of the width, like the end of a
        // paragraph.
        const double end = area.x + area.width * (rnd.Chance(0.15) ? rnd.Uniform(0.3, 0.8) : 1.0);
        while (true) {
            const std::string w = RandomWord(rnd);
            int base = 0;
            const cv::Size s = cv::getTextSize(w, font, scale, thick, &base);
            // The word that would pass the line's end is dropped and the line ends; a line where
            // even the first word does not fit stays empty but still takes its space.
            if (x + s.width > end)
                break;
            cv::putText(doc, w, cv::Point(int(x), int(y)), font, scale, ink, thick, cv::LINE_AA);
            x += s.width + 0.5 * lineHeight;
        }
        y += lineHeight * rnd.Uniform(1.4, 1.8);
    }
}

// The document in its own pixels: long side about 1400 pixels.
cv::Mat MakeDocument(TDocumentKind kind, bool dark, TRandom& rnd, double& w, double& h) {
    // The document's size in millimetres (the A4, US Letter and ID-1 card formats; a receipt 80
    // wide and of random length), scaled below so the long side is 1400 pixels.
    switch (kind) {
    case TDocumentKind::A4:
        w = 210, h = 297;
        break;
    case TDocumentKind::Letter:
        w = 215.9, h = 279.4;
        break;
    case TDocumentKind::Card:
        w = 85.6, h = 53.98;
        break;
    case TDocumentKind::Receipt:
        w = 80, h = rnd.Uniform(200, 320);
        break;
    }
    // A4 for example: px = 1400 / 297 ≈ 4.71, so W = lround(989.9) = 990 and H = 1400; a card
    // gives 1400 × 883.
    const double px = 1400 / std::max(w, h);
    const int W = int(std::lround(w * px)), H = int(std::lround(h * px));
    w = W, h = H; // the rectangle the corners stand for, in document pixels
    cv::Mat doc;
    // A card: plain colour, dark with light ink for dark-card scenes, a filled disc at the left
    // and text over the right 58 % of it.
    if (kind == TDocumentKind::Card) {
        cv::Scalar paper = dark ? cv::Scalar(rnd.Uniform(25, 75), rnd.Uniform(25, 75), rnd.Uniform(25, 75))
                                : cv::Scalar(rnd.Uniform(120, 250), rnd.Uniform(120, 250), rnd.Uniform(120, 250));
        doc = cv::Mat(H, W, CV_8UC3, paper);
        const cv::Scalar ink = dark ? Gray(rnd.Uniform(170, 230)) : Gray(rnd.Uniform(10, 60));
        cv::circle(doc, cv::Point(int(W * 0.18), int(H * 0.3)), int(H * 0.13),
                   cv::Scalar(rnd.Uniform(0, 255), rnd.Uniform(0, 255), rnd.Uniform(0, 255)), cv::FILLED, cv::LINE_AA);
        WriteText(doc, cv::Rect(int(W * 0.35), int(H * 0.15), int(W * 0.58), int(H * 0.72)), H * 0.075, ink, rnd);
    } else if (kind == TDocumentKind::Receipt) {
        // Thermal paper: short lines of small print in blocks, set apart by
        // dashed lines and solid rules running from edge to edge of the print.
        const double base = rnd.Uniform(232, 252);
        // Channels are blue, green, red: red stays at base and the others fall a few levels below
        // it, giving the paper a slight warm tint.
        doc = cv::Mat(H, W, CV_8UC3, cv::Scalar(base - rnd.Uniform(0, 6), base - rnd.Uniform(0, 4), base));
        const cv::Scalar ink = Gray(rnd.Uniform(20, 90));
        const int mx = int(W * rnd.Uniform(0.04, 0.08));
        const double line = W * rnd.Uniform(0.035, 0.05);
        double y = H * rnd.Uniform(0.03, 0.06);
        while (y < H * 0.95) {
            // Each block holds 2 to 6 lines of print, its height capped at what is left above 95 %
            // of the height; a block shorter than one line is skipped.
            const int block = rnd.Int(2, 6);
            const int rows = std::min(int(std::lround(block * 1.5 * line)), int(H * 0.95 - y));
            if (rows > line)
                WriteText(doc, cv::Rect(mx, int(y), W - 2 * mx, rows), line, ink, rnd);
            y += rows + 0.6 * line;
            if (y >= H * 0.95)
                break;
            const int thick = std::max(1, int(line * 0.12));
            // Between blocks, 60 % of the time a dashed rule (dashes and gaps each 0.3 to 0.7 of a
            // line, stopping before the right margin), otherwise a solid rule from margin to
            // margin.
            if (rnd.Chance(0.6)) {
                const double dash = line * rnd.Uniform(0.3, 0.7);
                for (double x = mx; x + dash < W - mx; x += 2 * dash)
                    cv::line(doc, cv::Point(int(x), int(y)), cv::Point(int(x + dash), int(y)), ink, thick, cv::LINE_AA);
            } else {
                cv::line(doc, cv::Point(mx, int(y)), cv::Point(W - mx, int(y)), ink, thick, cv::LINE_AA);
            }
            y += 0.8 * line;
        }
    } else {
        const double base = rnd.Uniform(228, 252);
        doc = cv::Mat(H, W, CV_8UC3, cv::Scalar(base - rnd.Uniform(0, 10), base - rnd.Uniform(0, 6), base));
        const int mx = int(W * rnd.Uniform(0.07, 0.13)), my = int(H * rnd.Uniform(0.05, 0.1));
        WriteText(doc, cv::Rect(mx, my, W - 2 * mx, H - 2 * my), H * rnd.Uniform(0.014, 0.024),
                  Gray(rnd.Uniform(10, 70)), rnd);
    }
    return doc;
}

// Where the document's corners land: its rectangle scaled to the wanted share
// of the frame, turned a little, seen at a slant, and moved inside the frame.
std::array<cv::Point2d, 4> PlaceDocument(double docW, double docH, int W, int H, double shareLo, double shareHi,
                                         double marginShare, bool fills, TRandom& rnd) {
    // q holds the corners clockwise on screen: top-left, top-right, bottom-right, bottom-left of
    // the document.
    std::array<cv::Point2d, 4> q;
    if (fills) {
        // A document filling the frame is aimed at: centred, and no larger
        // than its proportions let it be inside the frame.
        const double a = docW / docH, f = double(W) / H;
        const double most = std::min(a / f, f / a);
        shareHi = std::min(shareHi, 0.9 * most);
        shareLo = std::min(shareLo, 0.8 * most);
    }
    // Up to 200 tries, each drawing a new size, turn, slant, place and jitter; the first whose
    // corners all keep the margin from the frame's border wins.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const double share = rnd.Uniform(shareLo, shareHi);
        // s is the scale that makes the document's area share × W × H.
        const double s = std::sqrt(share * W * H / (docW * docH));
        // Mostly turned by up to 10 degrees, about one time in seven by up to 30.
        const double angle = (rnd.Chance(0.15) ? rnd.Uniform(-30, 30) : rnd.Uniform(-10, 10)) * CV_PI / 180;
        const double ca = std::cos(angle), sa = std::sin(angle);
        const double slant = rnd.Uniform(0.0, 0.12);
        const cv::Point2d unit[4] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
        const double cx = W * (fills ? rnd.Uniform(0.45, 0.55) : rnd.Uniform(0.3, 0.7)),
                     cy = H * (fills ? rnd.Uniform(0.45, 0.55) : rnd.Uniform(0.3, 0.7));
        // A slant pulls one side in: a camera tilted towards it.
        const int side = rnd.Int(0, 3);
        // side picks the edge the slant shortens: 0 the top (corners 0 and 1), 1 the right (1, 2),
        // 2 the bottom (2, 3), 3 the left (0, 3); top and bottom shrink in x, left and right in y,
        // by up to 12 %.
        for (int i = 0; i < 4; ++i) {
            double x = unit[i].x * docW * s, y = unit[i].y * docH * s;
            const bool onSide = (side == 0 && i < 2) || (side == 1 && (i == 1 || i == 2)) || (side == 2 && i >= 2) ||
                                (side == 3 && (i == 0 || i == 3));
            if (onSide) {
                if (side % 2 == 0)
                    x *= 1 - slant;
                else
                    y *= 1 - slant;
            }
            // Each corner is then jittered on its own, with a standard deviation of 1.5 % of the
            // frame's width or height, before the turn about the centre.
            x += rnd.Normal() * 0.015 * W;
            y += rnd.Normal() * 0.015 * H;
            q[std::size_t(i)] = {cx + x * ca - y * sa, cy + x * sa + y * ca};
        }
        const double m = marginShare * std::min(W, H);
        bool inside = true;
        for (const cv::Point2d& p : q)
            inside = inside && p.x >= m && p.y >= m && p.x <= W - m && p.y <= H - m;
        if (inside)
            return q;
    }
    // Nothing fitted: the last shape, moved to the middle and shrunk until
    // it does (it keeps the document's proportions and the slant).
    const cv::Point2d centre = 0.25 * (q[0] + q[1] + q[2] + q[3]), middle(W / 2.0, H / 2.0);
    // After 200 misses the margin is at least 3 % of the short side, and the scale is the largest
    // one up to 1 that brings every corner's offset from the shape's centre within half the frame
    // less that margin, so the shape never grows.
    const double m = std::max(marginShare, 0.03) * std::min(W, H);
    double scale = 1;
    for (const cv::Point2d& p : q) {
        const cv::Point2d d = p - centre;
        if (std::abs(d.x) > 1e-9)
            scale = std::min(scale, (W / 2.0 - m) / std::abs(d.x));
        if (std::abs(d.y) > 1e-9)
            scale = std::min(scale, (H / 2.0 - m) / std::abs(d.y));
    }
    // The shape is moved so its corner average sits at the frame's middle.
    for (cv::Point2d& p : q)
        p = middle + scale * (p - centre);
    return q;
}

// Bends the page: every column is shifted up or down by a bow that is zero at
// the left and right edges, so the corners stay and the top and bottom sides
// become curves. The canvas grows by `margin` on every side.
void Curl(cv::Mat& doc, cv::Mat& mask, int margin, TRandom& rnd) {
    // The bow's height is 1.2 to 3 % of the page's height, up or down at random; on a 1400-row
    // page that is at most 42 pixels, inside the 70-pixel margin MakeScene gives.
    const double amp = rnd.Uniform(0.012, 0.03) * doc.rows * (rnd.Chance(0.5) ? 1 : -1);
    cv::Mat d, m;
    // Black, zero-mask borders give the bow room to move the page's edge without running off the
    // canvas.
    cv::copyMakeBorder(doc, d, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    cv::copyMakeBorder(mask, m, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat mapX(d.size(), CV_32F), mapY(d.size(), CV_32F);
    const double W = doc.cols;
    for (int y = 0; y < d.rows; ++y)
        for (int x = 0; x < d.cols; ++x) {
            // u runs 0..1 across the page's own columns and is clamped in the margin, so the shift
            // is zero there and at the left and right edges.
            const double u = std::clamp((x - margin + 0.5) / W, 0.0, 1.0);
            mapX.at<float>(y, x) = float(x);
            // Output row y samples the input at y − amp·sin(πu): with amp positive the middle of
            // the page moves down by amp and the corners not at all.
            mapY.at<float>(y, x) = float(y - amp * std::sin(CV_PI * u));
        }
    // The mask gets the same map as the picture, so the later blend follows the curved outline.
    cv::remap(d, doc, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::remap(m, mask, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
}

// A fingertip over the side from a to b: a skin-coloured ellipse at a random point 20 to 80 %
// along it.
void Finger(cv::Mat& img, cv::Point2d a, cv::Point2d b, double size, TRandom& rnd) {
    const double t = rnd.Uniform(0.2, 0.8);
    const cv::Point2d p = a + t * (b - a);
    const cv::Point2d d = b - a;
    const double len = std::hypot(d.x, d.y);
    const cv::Point2d n(d.y / len, -d.x / len); // outward for a clockwise quadrilateral
    // The ellipse's long axis lies along the normal with half-length 0.8 size and its centre a
    // quarter size inward of the side, so it reaches 0.55 size beyond the side and 1.05 size into
    // the page, covering the edge.
    const cv::Point2d centre = p - 0.25 * size * n;
    const double angle = std::atan2(n.y, n.x) * 180 / CV_PI;
    const cv::Scalar skin(rnd.Uniform(90, 150), rnd.Uniform(120, 170), rnd.Uniform(170, 230));
    cv::ellipse(img, cv::Point(int(centre.x), int(centre.y)), cv::Size(int(size * 0.8), int(size * 0.32)), angle, 0,
                360, skin, cv::FILLED, cv::LINE_AA);
}

// Takes one corner of the page away: torn off (the background shows) or
// folded over onto the page (the back of the paper, a little darker, lies
// on the print). The page's corners stay where its sides meet.
void TearCorner(cv::Mat& doc, cv::Mat& mask, TRandom& rnd) {
    const int W = doc.cols, H = doc.rows;
    const cv::Point2d corners[4] = {{0, 0}, {double(W), 0}, {double(W), double(H)}, {0, double(H)}};
    // c picks a corner; along and down run from it to its two neighbours, so a and b lie on the
    // two sides meeting there, each 0.7 to 1.3 times a leg of 6 to 16 % of the short side.
    const int c = rnd.Int(0, 3);
    const cv::Point2d k = corners[c], along = corners[(c + 1) % 4] - k, down = corners[(c + 3) % 4] - k;
    const double leg = std::min(W, H) * rnd.Uniform(0.06, 0.16);
    const cv::Point2d a = k + along * (leg * rnd.Uniform(0.7, 1.3) / cv::norm(along));
    const cv::Point2d b = k + down * (leg * rnd.Uniform(0.7, 1.3) / cv::norm(down));
    const std::vector<cv::Point> gone{cv::Point(int(k.x), int(k.y)), cv::Point(int(a.x), int(a.y)),
                                      cv::Point(int(b.x), int(b.y))};
    // A zero mask lets the background show through the cut triangle once the page is blended in.
    cv::fillConvexPoly(mask, gone, cv::Scalar(0));
    if (rnd.Chance(0.5)) {
        // Folded: the corner reflected over the fold line a-b.
        const cv::Point2d d = (b - a) * (1 / cv::norm(b - a));
        const cv::Point2d foot = a + d * ((k - a).dot(d));
        const cv::Point2d flap = 2 * foot - k;
        // The back's colour is the pixel at the page's centre dimmed to 80 to 92 %; the flap lies
        // where the mask is still 1, so it shows as part of the page.
        const cv::Vec3b paper = doc.at<cv::Vec3b>(H / 2, W / 2);
        const double dim = rnd.Uniform(0.8, 0.92);
        const cv::Scalar back(paper[0] * dim, paper[1] * dim, paper[2] * dim);
        cv::fillConvexPoly(doc,
                           std::vector<cv::Point>{cv::Point(int(a.x), int(a.y)), cv::Point(int(flap.x), int(flap.y)),
                                                  cv::Point(int(b.x), int(b.y))},
                           back, cv::LINE_AA);
    }
}

} // namespace

// The short name of each kind; "?" for a value outside the listed ones.
std::string_view SceneKindName(TSceneKind kind) {
    switch (kind) {
    case TSceneKind::Plain:
        return "plain";
    case TSceneKind::LightTable:
        return "light-table";
    case TSceneKind::Textured:
        return "textured";
    case TSceneKind::Shadow:
        return "shadow";
    case TSceneKind::Curled:
        return "curled";
    case TSceneKind::Fingers:
        return "fingers";
    case TSceneKind::DarkCard:
        return "dark-card";
    case TSceneKind::FillsFrame:
        return "fills-frame";
    case TSceneKind::Receipt:
        return "receipt";
    case TSceneKind::TornCorner:
        return "torn-corner";
    case TSceneKind::SecondSheet:
        return "second-sheet";
    case TSceneKind::Tiny:
        return "tiny";
    }
    return "?";
}

TScene MakeScene(const TSceneOptions& o) {
    // The seed is mixed with the kind, so one seed makes a different scene for each kind; every
    // random draw below comes from this one generator in a fixed order, so the same options give
    // the same scene.
    TRandom rnd(o.Seed * 0x9E3779B97F4A7C15ull + std::uint64_t(o.Kind));
    const int W = o.Width, H = o.Height;
    TScene scene;

    // A random one of the kind's first three values, then overridden: dark-card scenes always use
    // a card, light-table, curled, torn-corner and second-sheet scenes a page, receipt scenes a
    // receipt.
    TDocumentKind docKind = TDocumentKind(rnd.Int(0, 2));
    if (o.Kind == TSceneKind::DarkCard)
        docKind = TDocumentKind::Card;
    if (o.Kind == TSceneKind::LightTable || o.Kind == TSceneKind::Curled)
        docKind = rnd.Chance(0.5) ? TDocumentKind::A4 : TDocumentKind::Letter;
    if (o.Kind == TSceneKind::Receipt)
        docKind = TDocumentKind::Receipt;
    if (o.Kind == TSceneKind::TornCorner || o.Kind == TSceneKind::SecondSheet)
        docKind = rnd.Chance(0.5) ? TDocumentKind::A4 : TDocumentKind::Letter;
    scene.Document = docKind;
    double docW = 0, docH = 0;
    cv::Mat doc = MakeDocument(docKind, o.Kind == TSceneKind::DarkCard, rnd, docW, docH);
    // Landscape pages and portrait cards turn up too; to fill the frame with
    // a document, the camera is turned to match it.
    bool turn = rnd.Chance(0.25);
    // For a frame-filling scene the turn is not random: it happens exactly when the document's and
    // the frame's orientations differ, so a portrait page in a landscape frame is laid landscape.
    if (o.Kind == TSceneKind::FillsFrame)
        turn = (docW > docH) != (W > H);
    if (turn) {
        cv::rotate(doc, doc, cv::ROTATE_90_CLOCKWISE);
        std::swap(docW, docH);
    }
    scene.DocWidth = docW;
    scene.DocHeight = docH;
    // The mask is 1 over the page and 0 where the page is cut away or the canvas grows; it is
    // warped with the page and used as the blend weight.
    cv::Mat mask(doc.size(), CV_32F, cv::Scalar(1));
    int margin = 0;
    if (o.Kind == TSceneKind::Curled) {
        // A margin of 5 % of the page's rows, more than the largest bow Curl draws (3 %).
        margin = int(0.05 * doc.rows);
        Curl(doc, mask, margin, rnd);
    }

    if (o.Kind == TSceneKind::TornCorner)
        TearCorner(doc, mask, rnd);

    // The background gets the canvas's top-left pixel as the paper's colour.
    cv::Mat bg = MakeBackground(o, doc.at<cv::Vec3b>(0, 0), rnd);

    const bool fills = o.Kind == TSceneKind::FillsFrame;
    const bool tiny = o.Kind == TSceneKind::Tiny;
    // Share of the frame's area: 72 to 86 % when filling the frame (margin 1.2 %), 1.5 to 8 % for
    // tiny ones, from 12 % (cards, receipts) or 20 % (pages) up to 60 % otherwise, with a 3 %
    // margin.
    const std::array<cv::Point2d, 4> q =
        PlaceDocument(docW, docH, W, H,
                      fills  ? 0.72
                      : tiny ? 0.015
                             : (docKind == TDocumentKind::Card || docKind == TDocumentKind::Receipt ? 0.12 : 0.2),
                      fills  ? 0.86
                      : tiny ? 0.08
                             : 0.6,
                      fills ? 0.012 : 0.03, fills, rnd);
    if (o.Kind == TSceneKind::SecondSheet) {
        // The sheet beneath: another page of the same size, turned and moved
        // so that it shows past one or two of the top sheet's sides.
        double w2 = 0, h2 = 0;
        // The under sheet: same kind, new content, turned like the top one, so its rectangle
        // matches the top sheet's corners.
        cv::Mat under = MakeDocument(docKind, false, rnd, w2, h2);
        if (turn)
            cv::rotate(under, under, cv::ROTATE_90_CLOCKWISE);
        const cv::Point2d centre = 0.25 * (q[0] + q[1] + q[2] + q[3]);
        const double angle = rnd.Uniform(-15, 15) * CV_PI / 180;
        // The top sheet's corners, turned by up to 15 degrees about their centre and shifted by up
        // to a quarter of each side, mark the under sheet's place.
        const cv::Point2d shift = (q[1] - q[0]) * rnd.Uniform(-0.25, 0.25) + (q[3] - q[0]) * rnd.Uniform(-0.25, 0.25);
        cv::Point2f dst2[4];
        for (int i = 0; i < 4; ++i) {
            const cv::Point2d d = q[std::size_t(i)] - centre;
            const cv::Point2d p = centre + shift +
                                  cv::Point2d(d.x * std::cos(angle) - d.y * std::sin(angle),
                                              d.x * std::sin(angle) + d.y * std::cos(angle));
            dst2[i] = cv::Point2f(float(p.x), float(p.y));
        }
        const cv::Point2f docCorners[4] = {
            {0, 0}, {float(under.cols), 0}, {float(under.cols), float(under.rows)}, {0, float(under.rows)}};
        const cv::Mat h2m = cv::getPerspectiveTransform(docCorners, dst2);
        cv::Mat warped2, mask2;
        cv::warpPerspective(under, warped2, h2m, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::warpPerspective(cv::Mat(under.size(), CV_32F, cv::Scalar(1)), mask2, h2m, cv::Size(W, H), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT);
        // The lower sheet is a little darker: it lies in the top one's shade.
        const double dim = rnd.Uniform(0.85, 0.97);
        // The under sheet goes into the background before the top page is laid, so the top page
        // hides it wherever they overlap.
        for (int y = 0; y < H; ++y) {
            cv::Vec3b* b = bg.ptr<cv::Vec3b>(y);
            const cv::Vec3b* d = warped2.ptr<cv::Vec3b>(y);
            const float* m = mask2.ptr<float>(y);
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    b[x][c] = cv::saturate_cast<uchar>(b[x][c] * (1 - m[x]) + d[x][c] * dim * m[x]);
        }
    }
    // Document continuous (u, v) -> photo continuous; the warp works between
    // pixel indices, half a pixel off on both sides, and the document's
    // canvas may carry a margin.
    const cv::Point2f src[4] = {{0, 0}, {float(docW), 0}, {float(docW), float(docH)}, {0, float(docH)}};
    cv::Point2f dst[4];
    for (int i = 0; i < 4; ++i)
        dst[i] = cv::Point2f(float(q[std::size_t(i)].x), float(q[std::size_t(i)].y));
    const cv::Matx33d h = cv::Matx33d(cv::getPerspectiveTransform(src, dst));
    const cv::Matx33d toCont(1, 0, 0.5 - margin, 0, 1, 0.5 - margin, 0, 0, 1);
    const cv::Matx33d toIndex(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    // Read right to left: a canvas pixel index i goes to continuous i + 0.5 − margin, then through
    // h, then back to a photo index by −0.5; with margin 0, canvas pixel (0, 0) has its centre at
    // continuous (0.5, 0.5).
    const cv::Matx33d warp = toIndex * h * toCont;
    cv::Mat warped, warpedMask;
    cv::warpPerspective(doc, warped, warp, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpPerspective(mask, warpedMask, warp, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // Each pixel mixes background and document by the warped mask; along the outline the bilinear
    // mask gives partial weights, a soft edge.
    cv::Mat img(H, W, CV_8UC3);
    for (int y = 0; y < H; ++y) {
        const cv::Vec3b* b = bg.ptr<cv::Vec3b>(y);
        const cv::Vec3b* d = warped.ptr<cv::Vec3b>(y);
        const float* m = warpedMask.ptr<float>(y);
        cv::Vec3b* out = img.ptr<cv::Vec3b>(y);
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                out[x][c] = cv::saturate_cast<uchar>(b[x][c] * (1 - m[x]) + d[x][c] * m[x]);
    }

    if (o.Kind == TSceneKind::Shadow) {
        // A shadow with a soft edge across part of page and table.
        cv::Mat shade(H, W, CV_32F, cv::Scalar(1));
        std::vector<cv::Point> poly;
        // A pentagon around a random point, each vertex 30 to 70 % of the frame's long side away,
        // darkened to 50 to 75 % and blurred by 2 to 12 pixels per 1600 of width.
        const cv::Point2d c(W * rnd.Uniform(0.2, 0.8), H * rnd.Uniform(0.2, 0.8));
        for (int i = 0; i < 5; ++i) {
            const double a = 2 * CV_PI * i / 5 + rnd.Uniform(-0.3, 0.3), r = rnd.Uniform(0.3, 0.7) * std::max(W, H);
            poly.emplace_back(int(c.x + r * std::cos(a)), int(c.y + r * std::sin(a)));
        }
        cv::fillPoly(shade, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(rnd.Uniform(0.5, 0.75)));
        cv::GaussianBlur(shade, shade, cv::Size(0, 0), rnd.Uniform(2, 12) * W / 1600.0);
        cv::Mat f;
        img.convertTo(f, CV_32FC3);
        cv::Mat shade3;
        cv::merge(std::vector<cv::Mat>{shade, shade, shade}, shade3);
        f = f.mul(shade3);
        f.convertTo(img, CV_8UC3);
    }
    if (o.Kind == TSceneKind::Fingers) {
        const int fingers = rnd.Int(1, 3);
        // Each of 1 to 3 fingers, 7 % of the short side in size, lies over a random side taken
        // between consecutive corners of q.
        const double size = 0.07 * std::min(W, H);
        for (int i = 0; i < fingers; ++i) {
            const int side = rnd.Int(0, 3);
            Finger(img, q[std::size_t(side)], q[std::size_t((side + 1) % 4)], size, rnd);
        }
    }
    // Shadow scenes get the deeper light ramp.
    if (o.Degrade)
        Degrade(img, rnd, o.Kind == TSceneKind::Shadow);

    ToBitmap(img, scene.Photo);
    // The degraded photo goes through a JPEG of quality 60 to 95 so it carries compression
    // artefacts; Jpeg keeps the encoded file, rewound before the photo is read back from it.
    if (o.Degrade) {
        scene.Photo.SaveToJpegStream(scene.Jpeg, std::uint8_t(rnd.Int(60, 95)));
        scene.Jpeg.Seek(0);
        scene.Photo.LoadFromJpegStream(scene.Jpeg);
    }
    // q runs round the outline (top-left, top-right, bottom-right, bottom-left); TQuad's order
    // puts bottom-left before bottom-right, hence q[3] before q[2].
    scene.Truth = {TPlanePoint{q[0].x, q[0].y}, TPlanePoint{q[1].x, q[1].y}, TPlanePoint{q[3].x, q[3].y},
                   TPlanePoint{q[2].x, q[2].y}};
    return scene;
}

namespace {

// TQuad order back to the order round the outline, which the homography and polygon calls need.
std::vector<cv::Point2f> Cyclic(const TQuad& q) {
    return {cv::Point2f(float(q[0].X), float(q[0].Y)), cv::Point2f(float(q[1].X), float(q[1].Y)),
            cv::Point2f(float(q[3].X), float(q[3].Y)), cv::Point2f(float(q[2].X), float(q[2].Y))};
}

} // namespace

// Overlap of the detected quadrilateral with the true one in the document's own coordinates: the
// homography taking the true corners to the docWidth × docHeight rectangle maps the detected
// corners too, so a far, slanted page is judged like a near one.
double JaccardIndex(const TQuad& truth, double docWidth, double docHeight, const TQuad& detected) {
    const std::vector<cv::Point2f> t = Cyclic(truth);
    const std::vector<cv::Point2f> rect = {
        {0, 0}, {float(docWidth), 0}, {float(docWidth), float(docHeight)}, {0, float(docHeight)}};
    const cv::Mat h = cv::getPerspectiveTransform(t, rect);
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(Cyclic(detected), mapped, h);
    std::vector<cv::Point2f> hull;
    // The hull keeps the polygon convex and consistently ordered even when the mapped corners
    // cross or run the other way.
    cv::convexHull(mapped, hull);
    std::vector<cv::Point2f> inter;
    // Intersection over union: a perfect find maps onto the rectangle itself, giving i = u and 1;
    // a zero union gives 0.
    const double i = std::max(0.0, double(cv::intersectConvexConvex(hull, rect, inter, true)));
    const double u = docWidth * docHeight + cv::contourArea(hull) - i;
    return u > 0 ? i / u : 0;
}

// The mean corner distance as a percentage of the mean true diagonal (top-left to bottom-right,
// top-right to bottom-left); diagonals of 500 pixels and every corner 5 pixels off give 100 × 20 /
// 4 / 500 = 1 %.
double CornerErrorPercent(const TQuad& truth, const TQuad& detected) {
    const double diag = 0.5 * (std::hypot(truth[3].X - truth[0].X, truth[3].Y - truth[0].Y) +
                               std::hypot(truth[2].X - truth[1].X, truth[2].Y - truth[1].Y));
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += std::hypot(truth[std::size_t(i)].X - detected[std::size_t(i)].X,
                          truth[std::size_t(i)].Y - detected[std::size_t(i)].Y);
    return 100 * sum / 4 / diag;
}

} // namespace quadrata::detect::scenes
