// The anchor bench/perspective-speed.sh times quadrata-cli against: a
// plain OpenCV program that reads a JPEG, maps four points of it onto the
// corners of a W x H picture with warpPerspective (bilinear, no
// anti-aliasing, white outside the photo) and writes a JPEG at quality 94.
// Not part of the build: the script compiles it against Debian's
// libopencv-imgcodecs-dev.
//   opencv-anchor in.jpg out.jpg W H x0,y0 x1,y1 x2,y2 x3,y3
// The points are the top-left, top-right, bottom-left and bottom-right
// corners of the subject in the photo, as quadrata-cli's --subject takes them.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s in.jpg out.jpg W H x0,y0 x1,y1 x2,y2 x3,y3\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    std::vector<cv::Point2f> from(4);
    for (int i = 0; i < 4; ++i)
        if (std::sscanf(argv[5 + i], "%f,%f", &from[std::size_t(i)].x, &from[std::size_t(i)].y) != 2) {
            std::fprintf(stderr, "bad point '%s'\n", argv[5 + i]);
            return 2;
        }
    const std::vector<cv::Point2f> to{{0.f, 0.f}, {float(w), 0.f}, {0.f, float(h)}, {float(w), float(h)}};
    const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::fprintf(stderr, "cannot read '%s'\n", argv[1]);
        return 1;
    }
    cv::Mat out;
    cv::warpPerspective(photo, out, cv::getPerspectiveTransform(from, to), cv::Size(w, h), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    if (!cv::imwrite(argv[2], out, {cv::IMWRITE_JPEG_QUALITY, 94})) {
        std::fprintf(stderr, "cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
