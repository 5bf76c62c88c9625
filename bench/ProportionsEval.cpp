// Accuracy and speed of the true-proportions estimator on synthetic pinhole
// views. Prints the median and 95th percentile of the relative ratio error,
// overall and by the method that answered, with and without the camera's
// focal length, and the time per estimate.
//
// Views: a 4000 x 3000 photo, focal length 0.7 to 2 times its width,
// rectangle ratios 0.5 to 2.2, tilt up to 45 degrees about a random axis in
// the rectangle's plane, roll up to 30 degrees, the rectangle's outline
// spanning 30 to 80 % of the frame, each corner moved by up to 0.7 pixels.
#include "TrueProportions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace quadrata;

namespace {

constexpr double kPi = 3.141592653589793;

struct View {
    TQuad corners;
    double aspect = 1;
    double focal = 1;
};

bool makeView(std::mt19937& rng, View& v) {
    std::uniform_real_distribution<double> u(0, 1);
    const double W = 4000, H = 3000;
    v.aspect = 0.5 + 1.7 * u(rng);
    v.focal = (0.7 + 1.3 * u(rng)) * W;
    const double tilt = 45 * u(rng) * kPi / 180, axis = 2 * kPi * u(rng);
    const double roll = (60 * u(rng) - 30) * kPi / 180;
    const double fill = 0.3 + 0.5 * u(rng);
    // Rotation: tilt about (cos axis, sin axis, 0), then roll about the optical axis.
    const double ax = std::cos(axis), ay = std::sin(axis), c = std::cos(tilt), s = std::sin(tilt);
    const double R1[3][3] = {{c + ax * ax * (1 - c), ax * ay * (1 - c), ay * s},
                             {ax * ay * (1 - c), c + ay * ay * (1 - c), -ax * s},
                             {-ay * s, ax * s, c}};
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double R2[3][3] = {{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}};
    double R[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R[i][j] = R2[i][0] * R1[0][j] + R2[i][1] * R1[1][j] + R2[i][2] * R1[2][j];
    const double hw = v.aspect / 2, hh = 0.5;
    const double P[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    // Distance chosen so that the outline spans `fill` of the frame, then a
    // random sideways shift that keeps it inside.
    const double dist = v.focal * std::max(v.aspect, 1.0) / (fill * W) * 1.0;
    const double tx = (u(rng) - 0.5) * dist * (1 - fill) * W / v.focal;
    const double ty = (u(rng) - 0.5) * dist * (1 - fill) * H / v.focal;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    std::uniform_real_distribution<double> noise(-0.7, 0.7);
    for (int k = 0; k < 4; ++k) {
        const double X = R[0][0] * P[k][0] + R[0][1] * P[k][1] + tx;
        const double Y = R[1][0] * P[k][0] + R[1][1] * P[k][1] + ty;
        const double Z = R[2][0] * P[k][0] + R[2][1] * P[k][1] + dist;
        if (Z <= 0.05 * dist)
            return false;
        const double x = v.focal * X / Z + W / 2, y = v.focal * Y / Z + H / 2;
        v.corners[std::size_t(k)] = {x + noise(rng), y + noise(rng)};
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const double span = std::max((maxX - minX) / W, (maxY - minY) / H);
    return minX >= 0 && maxX <= W && minY >= 0 && maxY <= H && span >= 0.3 && span <= 0.8;
}

struct Figures {
    std::vector<double> errors;
    void print(const char* name) {
        if (errors.empty()) {
            std::printf("  %-22s      none\n", name);
            return;
        }
        std::sort(errors.begin(), errors.end());
        const auto at = [&](double q) { return errors[std::size_t(q * double(errors.size() - 1))] * 100; };
        std::printf("  %-22s n=%6zu  median %.3f %%  p95 %.3f %%  max %.2f %%\n", name, errors.size(), at(0.5),
                    at(0.95), errors.back() * 100);
    }
};

} // namespace

int main() {
    std::mt19937 rng(2024);
    std::vector<View> views;
    while (views.size() < 20000) {
        View v;
        if (makeView(rng, v))
            views.push_back(v);
    }
    for (const bool withCamera : {false, true}) {
        Figures all, byMethod[3];
        for (const View& v : views) {
            const TProportionEstimate e = EstimateProportions(v.corners, 4000, 3000, withCamera ? v.focal : 0);
            const double err = std::fabs(e.Aspect / v.aspect - 1);
            all.errors.push_back(err);
            byMethod[int(e.Method)].errors.push_back(err);
        }
        std::printf("%s the camera's focal length (%zu views):\n", withCamera ? "With" : "Without", views.size());
        all.print("all");
        for (int m = 0; m < 3; ++m)
            byMethod[m].print(ProportionMethodName(TProportionMethod(m)));
    }
    // Time per estimate, the median of 21 rounds over all views.
    std::vector<double> perCall;
    double sink = 0;
    for (int round = 0; round < 21; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const View& v : views)
            sink += EstimateProportions(v.corners, 4000, 3000, 0).Aspect;
        const auto t1 = std::chrono::steady_clock::now();
        perCall.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / double(views.size()));
    }
    std::sort(perCall.begin(), perCall.end());
    std::printf("Time per estimate: median %.2f us (checksum %.3f)\n", perCall[perCall.size() / 2], sink);
    return 0;
}
