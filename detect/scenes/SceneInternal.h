// Pieces shared by the files that make the scenes: the random source and the
// scene's surroundings (background, light, camera). Not part of the
// library's interface.
#pragma once

#include "SyntheticScene.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace quadrata::detect::scenes::detail {

class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : gen_(seed) {}
    double Uniform(double a, double b) { return a + (b - a) * (double(gen_() >> 11) * 0x1.0p-53); }
    int Int(int a, int b) { return a + int(gen_() % std::uint64_t(b - a + 1)); }
    bool Chance(double p) { return Uniform(0, 1) < p; }
    // Fills `m` with normal noise drawn from this generator (OpenCV's own
    // cv::randn draws from a process-wide generator, so a scene would depend
    // on the scenes made before it).
    void FillNormal(cv::Mat& m, double mean, double stddev) {
        cv::RNG rng(gen_());
        rng.fill(m, cv::RNG::NORMAL, mean, stddev);
    }
    double Normal() {
        const double u = std::max(1e-12, Uniform(0, 1)), v = Uniform(0, 1);
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * CV_PI * v);
    }

private:
    std::mt19937_64 gen_;
};

// The surface a document of this kind of scene lies on, Width x Height: a
// crop of the given background photo or a made-up texture. paper is the
// document's colour, which a light table stays a few levels away from.
cv::Mat MakeBackground(const TSceneOptions& o, cv::Vec3b paper, TRandom& rnd);

// What the camera does to the whole scene: light falling across it (a
// ramp and a vignette, deeper with strongLight), blur and noise.
void Degrade(cv::Mat& img, TRandom& rnd, bool strongLight);

// The 8-bit BGR picture as a bitmap.
void ToBitmap(const cv::Mat& m, TBitmap32& b);

} // namespace quadrata::detect::scenes::detail
