// The report's "upright" object for a photo straightened from its lines or
// guides.
#include "CliRunner.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace quadrata::cli {

std::string UprightReportJson(const upright::TUprightResult& u, const THomography& map) {
    std::ostringstream s;
    s << std::setprecision(10);
    auto number = [&](double v) {
        if (std::isfinite(v))
            s << v;
        else
            s << "null";
    };
    s << "{\"mode\":\"" << upright::UprightModeName(u.Mode) << "\",\"applied\":" << (u.Applied ? "true" : "false")
      << ",\"roll\":";
    number(u.Roll);
    s << ",\"pitch\":";
    number(u.Pitch);
    s << ",\"yaw\":";
    number(u.Yaw);
    s << ",\"lines\":" << u.Lines << ",\"confidence\":";
    number(std::round(u.Confidence * 1000) / 1000);
    // Scaled so that the bottom-right entry is 1, as a homography is usually written.
    const double last = map.M[8];
    const double k = std::abs(last) > 1e-300 ? 1 / last : 1;
    s << ",\"homography\":[";
    for (int row = 0; row < 3; ++row) {
        s << (row ? ",[" : "[");
        for (int col = 0; col < 3; ++col) {
            s << (col ? "," : "") << std::setprecision(12);
            number(map.M[std::size_t(3 * row + col)] * k);
        }
        s << "]";
    }
    s << "]}";
    return s.str();
}

} // namespace quadrata::cli
