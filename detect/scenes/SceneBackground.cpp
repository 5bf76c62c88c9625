// The scenes' surroundings: the surface under the document (made-up
// textures, crops of real photos, a light table, a dark mat), the light and
// the camera's blur and noise over the whole scene, and the empty photo.
#include "SceneInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quadrata::detect::scenes {

namespace detail {

namespace {

// A made-up surface: wood grain, stripes, checks or blotches in random colours.
cv::Mat MakeTexture(int width, int height, TRandom& rnd, bool busy) {
    cv::Mat out(height, width, CV_8UC3);
    const cv::Vec3d a(rnd.Uniform(30, 220), rnd.Uniform(30, 220), rnd.Uniform(30, 220));
    const cv::Vec3d b(rnd.Uniform(30, 220), rnd.Uniform(30, 220), rnd.Uniform(30, 220));
    const int pattern = rnd.Int(0, 3);
    const double period = rnd.Uniform(8, 60) * width / 1600.0;
    const double angle = rnd.Uniform(0, CV_PI);
    const double ca = std::cos(angle), sa = std::sin(angle);
    const double amp = busy ? 1.0 : 0.25;
    cv::Mat noise(height / 8 + 2, width / 8 + 2, CV_32F);
    rnd.FillNormal(noise, 0, 1);
    cv::resize(noise, noise, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = out.ptr<cv::Vec3b>(y);
        const float* nz = noise.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            const double u = (x * ca + y * sa) / period, v = (-x * sa + y * ca) / period;
            double t = 0;
            switch (pattern) {
            case 0: // wood grain
                t = 0.5 + 0.5 * std::sin(2 * CV_PI * (u + 0.8 * nz[x]));
                break;
            case 1: // stripes
                t = std::fmod(std::floor(u) + 1000, 2);
                break;
            case 2: // checks
                t = std::fmod(std::floor(u) + std::floor(v) + 2000, 2);
                break;
            default: // blotches
                t = 0.5 + 0.5 * std::tanh(2 * nz[x]);
                break;
            }
            t = 0.5 + amp * (t - 0.5);
            const cv::Vec3d c = a * (1 - t) + b * t;
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(c[0]), cv::saturate_cast<uchar>(c[1]),
                               cv::saturate_cast<uchar>(c[2]));
        }
    }
    return out;
}

cv::Mat FromBitmap(const TBitmap32& b) {
    cv::Mat m(b.Height(), b.Width(), CV_8UC3);
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint32_t* s = b.ScanLine(y);
        cv::Vec3b* d = m.ptr<cv::Vec3b>(y);
        for (int x = 0; x < b.Width(); ++x)
            d[x] = cv::Vec3b(PixelBlue(s[x]), PixelGreen(s[x]), PixelRed(s[x]));
    }
    return m;
}

// A random crop of the photo, scaled to the scene.
cv::Mat CropBackground(const TBitmap32& photo, int width, int height, TRandom& rnd) {
    const cv::Mat src = FromBitmap(photo);
    const double aspect = double(width) / height;
    double cw = src.cols * rnd.Uniform(0.4, 1.0), ch = cw / aspect;
    if (ch > src.rows) {
        ch = src.rows;
        cw = ch * aspect;
    }
    const int iw = std::clamp(int(cw), 1, src.cols), ih = std::clamp(int(ch), 1, src.rows);
    const int x = rnd.Int(0, src.cols - iw), y = rnd.Int(0, src.rows - ih);
    cv::Mat out;
    cv::resize(src(cv::Rect(x, y, iw, ih)), out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return out;
}

} // namespace

void ToBitmap(const cv::Mat& m, TBitmap32& b) {
    b.SetSizeUninitialized(m.cols, m.rows);
    for (int y = 0; y < m.rows; ++y) {
        const cv::Vec3b* s = m.ptr<cv::Vec3b>(y);
        std::uint32_t* d = b.ScanLine(y);
        for (int x = 0; x < m.cols; ++x)
            d[x] = MakePixel(s[x][2], s[x][1], s[x][0]);
    }
}

cv::Mat MakeBackground(const TSceneOptions& o, cv::Vec3b paper, TRandom& rnd) {
    const int W = o.Width, H = o.Height;
    cv::Mat bg;
    // Half the slips lie on a light table: their short sides then barely
    // show, while the rules printed across them are crisp.
    const bool lightTable = o.Kind == TSceneKind::LightTable || (o.Kind == TSceneKind::Receipt && rnd.Chance(0.5));
    switch (lightTable ? TSceneKind::LightTable : o.Kind) {
    case TSceneKind::LightTable: {
        // Nearly as light as the paper, but not the very same shade: with no
        // difference at all there is no edge to find, by eye or otherwise.
        double v = rnd.Uniform(200, 235);
        const double paperLevel = std::max({paper[0], paper[1], paper[2]});
        if (std::abs(paperLevel - v) < 6)
            v = paperLevel - 6;
        bg = cv::Mat(H, W, CV_8UC3, cv::Scalar(v - rnd.Uniform(0, 8), v - rnd.Uniform(0, 5), v));
        cv::Mat grain(H, W, CV_8UC3);
        rnd.FillNormal(grain, 0, 2);
        bg += grain;
        break;
    }
    case TSceneKind::Textured:
        bg = MakeTexture(W, H, rnd, true);
        break;
    case TSceneKind::DarkCard: {
        const double v = rnd.Uniform(10, 40);
        bg = cv::Mat(H, W, CV_8UC3, cv::Scalar(v + rnd.Uniform(0, 10), v, v + rnd.Uniform(0, 10)));
        cv::Mat t = MakeTexture(W, H, rnd, false);
        cv::addWeighted(bg, 0.85, t, 0.1, 0, bg);
        break;
    }
    default:
        bg = o.Background && o.Background->HasPixels() ? CropBackground(*o.Background, W, H, rnd)
                                                       : MakeTexture(W, H, rnd, rnd.Chance(0.3));
        break;
    }
    return bg;
}

void Degrade(cv::Mat& img, TRandom& rnd, bool strongLight) {
    const int W = img.cols, H = img.rows;
    cv::Mat f;
    img.convertTo(f, CV_32FC3);
    // Light falling across the scene: a ramp in a random direction, and a vignette.
    const double lo = strongLight ? rnd.Uniform(0.45, 0.7) : rnd.Uniform(0.7, 0.95), hi = rnd.Uniform(1.0, 1.12);
    const double angle = rnd.Uniform(0, 2 * CV_PI), ca = std::cos(angle), sa = std::sin(angle);
    const double vignette = rnd.Uniform(0, 0.25);
    const double diag = std::hypot(W, H);
    for (int y = 0; y < H; ++y) {
        cv::Vec3f* row = f.ptr<cv::Vec3f>(y);
        for (int x = 0; x < W; ++x) {
            const double t = 0.5 + ((x - W / 2.0) * ca + (y - H / 2.0) * sa) / diag;
            const double dx = x - W / 2.0, dy = y - H / 2.0;
            const double r2 = (dx * dx + dy * dy) / (diag * diag / 4);
            row[x] *= float((lo + (hi - lo) * t) * (1 - vignette * r2));
        }
    }
    const double sigma = rnd.Uniform(0.3, 1.6) * W / 2000.0;
    if (sigma > 0.35)
        cv::GaussianBlur(f, f, cv::Size(0, 0), sigma);
    cv::Mat noise(f.size(), CV_32FC3);
    rnd.FillNormal(noise, 0, rnd.Uniform(1, 6));
    f += noise;
    f.convertTo(img, CV_8UC3);
}

} // namespace detail

using namespace detail;

TBitmap32 MakeEmptyPhoto(int width, int height, std::uint64_t seed) {
    TRandom rnd(seed);
    cv::Mat img(height, width, CV_8UC3, cv::Scalar(rnd.Uniform(60, 200), rnd.Uniform(60, 200), rnd.Uniform(60, 200)));
    Degrade(img, rnd, true);
    TBitmap32 b;
    ToBitmap(img, b);
    return b;
}

TBitmap32 MakePrintedBoxPhoto(int width, int height, std::uint64_t seed) {
    TRandom rnd(seed);
    cv::Mat img(height, width, CV_8UC3, cv::Scalar(226, 230, 232));
    const int s = std::min(width, height);
    const cv::Point tl(int(width * rnd.Uniform(0.22, 0.28)), int(height * rnd.Uniform(0.18, 0.24)));
    const cv::Point br(int(width * rnd.Uniform(0.72, 0.78)), int(height * rnd.Uniform(0.76, 0.82)));
    cv::rectangle(img, tl, br, cv::Scalar(40, 40, 40), std::max(2, s / 250), cv::LINE_AA);
    // Lines of text inside and outside the box.
    for (int y = s / 20; y < height - s / 40; y += s / 22) {
        const int x0 = s / 30 + int(rnd.Uniform(0, s / 40.0));
        cv::line(img, {x0, y}, {width - s / 30 - int(rnd.Uniform(0, s / 4.0)), y}, cv::Scalar(90, 90, 90),
                 std::max(1, s / 300));
    }
    Degrade(img, rnd, true);
    TBitmap32 b;
    ToBitmap(img, b);
    return b;
}

} // namespace quadrata::detect::scenes
