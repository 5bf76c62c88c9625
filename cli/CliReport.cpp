/*
 * Turns one job and its result into a single JSON Lines report object with a fixed key order,
 * writing null wherever a value is absent. ReportLine drives the small writers above it, which
 * escape strings, print numbers, list four points and describe the dewarp outcome. All of them
 * write to the same string stream, so a precision setting carries on to the fields after it.
 */
#include "CliRunner.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace quadrata::cli {

namespace {

void jsonString(std::ostream& s, const std::string& text) {
    s << '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            s << '\\' << char(c);
        else if (c == '\n')
            s << "\\n";
        else if (c < 0x20) {
            const char* hex = "0123456789abcdef";
            s << "\\u00" << hex[c >> 4] << hex[c & 15];
        } else
            s << char(c);
    }
    s << '"';
}

void jsonNumber(std::ostream& s, long double v) {
    // JSON has no NaN or infinity, so those values print as null.
    if (std::isfinite(v))
        s << double(v);
    else
        s << "null";
}

// Writes [[x,y],...] for the four points in order, or null when there are none.
void jsonPoints(std::ostream& s, const std::optional<std::array<TPoint2, 4>>& points) {
    if (!points) {
        s << "null";
        return;
    }
    s << '[';
    for (std::size_t i = 0; i < 4; ++i) {
        s << (i ? ",[" : "[");
        jsonNumber(s, (*points)[i].X);
        s << ',';
        jsonNumber(s, (*points)[i].Y);
        s << ']';
    }
    s << ']';
}

// ,"dewarp":{...} for the curved model (null for the others).
void jsonDewarp(std::ostream& s, const std::optional<TDewarpReport>& d) {
    s << ",\"dewarp\":";
    if (!d) {
        s << "null";
        return;
    }
    // Confidence gets three significant digits, so 0.87654 prints as 0.877; the precision then
    // goes back to ten for the fields after it. Fallback names the perspective model only when
    // dewarping was not applied.
    s << "{\"applied\":" << (d->Applied ? "true" : "false")
      << ",\"fallback\":" << (d->Applied ? "null" : "\"perspective\"") << ",\"lines\":" << d->Lines
      << ",\"confidence\":" << std::setprecision(3) << d->Confidence << std::setprecision(10) << ",\"reason\":";
    if (d->Applied)
        s << "null";
    else
        jsonString(s, d->Reason);
    s << "}";
}

} // namespace

std::string ReportLine(const TCliOptions& o, const TJob& job, const TJobResult& r) {
    std::ostringstream s;
    s << std::setprecision(10);
    s << "{";
    // The line key is written only when Line is above 0, as it is for jobs read from a manifest.
    if (job.Line > 0)
        s << "\"line\":" << job.Line << ",";
    // A manifest line too bad to name its photo has null names.
    auto nameOrNull = [&](const std::string& name) {
        if (name.empty())
            s << "null";
        else
            jsonString(s, name);
    };
    s << "\"input\":";
    nameOrNull(job.Input);
    s << ",\"output\":";
    nameOrNull(job.Output);
    // Failure wins over the other states, so a dry-run job that failed still reports failed rather
    // than planned.
    s << ",\"status\":\""
      << (!r.Ok       ? "failed"
          : r.Skipped ? "skipped"
          : o.DryRun  ? "planned"
                      : "ok")
      << "\",\"error\":";
    if (r.Ok)
        s << "null";
    else
        jsonString(s, r.Message);
    s << ",\"reason\":";
    if (r.Skipped && !r.Reason.empty())
        jsonString(s, r.Reason);
    else
        s << "null";
    // A straightened photo is made by the perspective model's renderer.
    s << ",\"width\":" << r.Width << ",\"height\":" << r.Height << ",\"model\":\""
      << (r.Upright && o.Model == TWarpModel::Bilinear ? "perspective" : WarpModelName(o.Model)) << "\",\"mlt\":";
    if (r.Mlt)
        s << *r.Mlt;
    else
        s << "null";
    s << ",\"corners\":";
    jsonPoints(s, r.Corners);
    s << ",\"subject\":";
    // Uses the subject the result found, or else the one the options gave.
    jsonPoints(s, r.Subject ? r.Subject : o.Subject);
    s << ",\"confidence\":";
    if (r.Confidence)
        jsonNumber(s, *r.Confidence);
    else
        s << "null";
    s << ",\"review\":";
    if (r.Review)
        s << (*r.Review ? "true" : "false");
    else
        s << "null";
    s << ",\"aspect\":";
    if (r.Aspect)
        jsonNumber(s, *r.Aspect);
    else
        s << "null";
    s << ",\"aspect_method\":";
    if (r.AspectMethod.empty())
        s << "null";
    else
        jsonString(s, r.AspectMethod);
    s << ",\"upright\":" << (r.Upright ? UprightReportJson(*r.Upright, r.UprightMap) : "null");
    jsonDewarp(s, r.Dewarp);
    // --rig: the page whose placement this one took, or null for its own find.
    s << ",\"rig\":";
    // The rig object appears only under --rig and only when the result carries Review; from is the
    // position of the page whose placement was taken.
    if (o.Rig && r.Review)
        s << "{\"from\":" << (job.RigFrom ? std::to_string(*job.RigFrom) : "null") << "}";
    else
        s << "null";
    s << ",\"warnings\":[";
    for (std::size_t i = 0; i < r.Warnings.size(); ++i) {
        s << (i ? "," : "");
        jsonString(s, r.Warnings[i]);
    }
    // Seconds print with four significant digits, so 12.34567 becomes 12.35.
    s << "],\"seconds\":" << std::setprecision(4) << r.Seconds << "}";
    return s.str();
}

} // namespace quadrata::cli
