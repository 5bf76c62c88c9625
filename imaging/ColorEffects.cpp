/*
 * Turns an effect code into precomputed lookup state and runs it over pixels. The TColorEffect
 * constructor splits the code into a group (code / kEffectFamilyDivisor) and a level part (the
 * remainder), picks a Kind and fills the matching tables in Impl. ApplyToPixels then runs a
 * dedicated loop for the table-driven kinds and falls back to Impl::apply, one pixel at a time,
 * for the rest. ApplyColorEffect clips a rectangle and feeds it to ApplyToPixels row by row. Every
 * effect rewrites only the three colour bytes and carries the top byte of each pixel word through
 * unchanged.
 */
#include "ColorEffects.h"

#include "ReciprocalDivision.h"

#include <algorithm>
#include <vector>

namespace quadrata {

namespace {

// Strength tables by level 0..9, and the value for any other level.
constexpr std::int32_t kVividK[10] = {1, 2, 3, 4, 5, 6, 8, 10, 13, 16};
constexpr std::int32_t kVividOther = 6;
constexpr std::int32_t kMattariK[10] = {2, 3, 4, 6, 8, 11, 16, 22, 32, 44};
constexpr std::int32_t kMattariOther = 11;
// Tone weight v: a channel's own weight against 3 for each of the other two. Level 0 (84) hardly
// desaturates; level 9 (3) gives the plain mean.
constexpr std::int32_t kToneV[10] = {84, 40, 24, 17, 12, 9, 7, 5, 4, 3};
constexpr std::int32_t kToneOther = 3;

// Reads the raw level, not a clamped one, so a level outside 0..9 falls back to the table's own
// value; for example, Vivid level 3 gives k = 4.
std::int32_t byLevel(const std::int32_t (&table)[10], std::int32_t level, std::int32_t other) {
    return level >= 0 && level <= 9 ? table[level] : other;
}

// All divisors of the deepening effects are below 3600 and their dividends
// below 2^19, within the range DivideByReciprocal is exact for.
inline std::int32_t divExact(std::int32_t a, std::int32_t b) {
    return std::int32_t(DivideByReciprocal(std::uint64_t(a), std::uint32_t(b)));
}

// Tone curves of the toned effects.
inline std::int32_t lift(std::int32_t x) {
    // Each curve maps 0..255 into 0..255: lift(0) = 8 and lift(255) = 247 + 8 = 255; sink(255) =
    // 247; softLift(0) = 2 and softLift(255) = 253 + 2 = 255.
    return 988 * x / (765 + x) + 8;
}
inline std::int32_t sink(std::int32_t x) {
    return 247 * x / (510 - x);
}
inline std::int32_t softLift(std::int32_t x) {
    return 7084 * x / (6885 + x) + 2;
}

// Colour-selection curve: d > 0 enlarges the channel's share x, d < 0 enlarges the remainder y,
// and d = 0 gives c back. Since x + y >= 255, the divisor is never 0. Example: c = 128, d = 127, q
// = 100 gives x = 290 and y = 127, so 290 * 255 / 417 = 177.
std::int32_t colorSelectionChannel(std::int32_t c, std::int32_t d, std::int32_t q) {
    std::int32_t x = c, y = 255 - c;
    if (d > 0)
        x = x + (x * d) / q;
    else
        y = y + ((-d) * y) / q;
    return x * 255 / (x + y);
}

// Vivid, Mattari and Miyabi: one channel c against the pixel's mean m.
std::int32_t vividChannel(std::int32_t c, std::int32_t m, std::int32_t k) {
    // Pushes a channel away from the mean. Above the mean the result is 255 + t/(t + 256) at most,
    // so it stays below 256. Example: c = 100, m = 150, k = 4 gives t = -100, so 25600 / 356 = 71.
    const std::int32_t d = c - m;
    const std::int32_t t = (d * k) / 2;
    if (d > 0)
        return (c + t) * 256 / (t + 256);
    if (d < 0)
        return c * 256 / (256 - t);
    return c;
}

// Unlike Vivid, the push is scaled by m above the mean and by 255 - m below it. With raise false
// (Miyabi), channels above the mean stay as they are and only the darker ones sink.
std::int32_t mattariChannel(std::int32_t c, std::int32_t m, std::int32_t k, bool raise) {
    const std::int32_t d = c - m;
    if (d > 0) {
        if (!raise)
            return c;
        const std::int32_t t = ((d * k * m) / 255) / 2;
        return (c + t) * 256 / (t + 256);
    }
    if (d < 0) {
        const std::int32_t t = (((-d) * k * (255 - m)) / 255) / 2;
        return c * 256 / (t + 256);
    }
    return c;
}

// Deep Red, Green or Blue on a run of pixels; D is the byte shift of the
// dominant channel in the pixel word (16 red, 8 green, 0 blue).
template <int D> void deepPixels(std::uint32_t* px, std::int32_t n, std::int32_t w) {
    // D = 16 gives S1 = 8 and S2 = 0; D = 8 gives 16 and 0; D = 0 gives 16 and 8.
    constexpr int S1 = D == 16 ? 8 : 16, S2 = D == 0 ? 8 : 0; // the other two channels
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t p = px[i];
        const std::int32_t P = std::int32_t((p >> D) & 0xFF), c1 = std::int32_t((p >> S1) & 0xFF),
                           c2 = std::int32_t((p >> S2) & 0xFF);
        if (!(P > c1 && P > c2))
            continue;
        // den >= P, so P * c / den never exceeds c and the other channels only fall. The weight w
        // = 9 - level mixes that fallen value in by (10 - w)/10. Example at level 9 (w = 0): P =
        // 200, c1 = 100, c2 = 50 gives den = 400, n1 = 50 and n2 = 25.
        const std::int32_t den = P + 2 * (P - std::max(c1, c2));
        const std::int32_t n1 = (c1 * w + divExact(P * c1, den) * (10 - w)) / 10;
        const std::int32_t n2 = (c2 * w + divExact(P * c2, den) * (10 - w)) / 10;
        px[i] = (p & ~((0xFFu << S1) | (0xFFu << S2))) | (std::uint32_t(n1) << S1) | (std::uint32_t(n2) << S2);
    }
}

// clang-format off
constexpr TColorEffectInfo kEffects[] = {
    {ceNone,           "None",              false, 0},
    {ceMonochrome,     "Monochrome",        true,  9},
    {ceVivid,          "Vivid",             true,  0},
    {ceMattari,        "Mattari",           true,  0},
    {ceMiyabi,         "Miyabi",            true,  0},
    {ceSepia,          "Sepia",             true,  0},
    {ceUguisu,         "Uguisu",            true,  0},
    {ceDeepOcean,      "Deep Ocean",        true,  0},
    {ceColorSelection, "Color Selection",   false, 0},
    {ceDeepRed,        "Deep Red",          true,  9},
    {ceDeepGreen,      "Deep Green",        true,  9},
    {ceDeepBlue,       "Deep Blue",         true,  9},
    {ceDeepYellow,     "Deep Yellow",       true,  9},
    {ceNegative,       "Negative",          false, 0},
    {ceRotationRGB,    "Rotation (R<G<B)",  false, 0},
    {ceRotationBGR,    "Rotation (R>G>B)",  false, 0},
    {ceMix2Others,     "Mix 2 others",      false, 0},
};
// clang-format on

enum class Kind { None, Table3, Negative, RotRGB, RotBGR, Mix, Mono, MeanTable, Toned, Deep, DeepYellow };

} // namespace

// Holds the tables built once by the constructor. Only the members that the chosen kind reads are
// filled.
struct TColorEffect::Impl {
    Kind kind = Kind::None;
    std::int32_t level = 0;
    // Table3: per channel (red, green, blue) curves.
    std::uint8_t curve[3][256] = {};
    // MeanTable: new channel value by (mean * 256 + value).
    std::vector<std::uint8_t> meanTable;
    // Toned: per output channel, the value by the desaturation numerator.
    std::int32_t toneV = 0;
    // Index v * own + 3 * (other two), at most (v + 6) * 255. Entry n holds the curve applied to n
    // / (v + 6).
    std::vector<std::uint8_t> tone[3];
    // Mono: grey by 13R + 25G + 5B, and the new value by (grey * 256 + value).
    std::vector<std::uint8_t> greyOf;
    // Deep: the dominant channel 0 red, 1 green, 2 blue.
    std::int32_t dominant = 0;

    std::uint32_t apply(std::uint32_t p) const;
};

// The general per-pixel path. Its results match the tables' loops in ApplyToPixels: Mono, for
// example, repeats the table formula with the same +9 rounding.
std::uint32_t TColorEffect::Impl::apply(std::uint32_t p) const {
    const std::int32_t r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
    const std::uint32_t high = p & 0xFF000000u;
    auto out = [high](std::int32_t nr, std::int32_t ng, std::int32_t nb) {
        return high | MakePixel(std::uint32_t(nr), std::uint32_t(ng), std::uint32_t(nb));
    };
    switch (kind) {
    case Kind::None:
        return p;
    case Kind::Table3:
        return out(curve[0][r], curve[1][g], curve[2][b]);
    case Kind::Negative:
        return out(255 - r, 255 - g, 255 - b);
    case Kind::RotRGB:
        // Channels move round: the new red is the old green, the new green the old blue, and the
        // new blue the old red.
        return out(g, b, r);
    case Kind::RotBGR:
        return out(b, r, g);
    case Kind::Mix:
        return out((g + b) / 2, (r + b) / 2, (r + g) / 2);
    case Kind::Mono: {
        const std::int32_t w = 9 - level;
        // The grey is the weighted mean of 13R + 25G + 5B rounded up (+42 over 43), the same value
        // greyOf holds.
        const std::int32_t grey = (13 * r + 25 * g + 5 * b + 42) / 43;
        const std::int32_t mix = grey * (10 - w) + 9;
        return out((r * w + mix) / 10, (g * w + mix) / 10, (b * w + mix) / 10);
    }
    case Kind::MeanTable: {
        const std::size_t base = std::size_t((r + g + b) / 3) * 256;
        return out(meanTable[base + std::size_t(r)], meanTable[base + std::size_t(g)],
                   meanTable[base + std::size_t(b)]);
    }
    case Kind::Toned: {
        // Example: v = 84 and pure red (255, 0, 0) give 21420, and 21420 / 90 = 238 before the
        // curve.
        const std::int32_t v = toneV;
        return out(tone[0][std::size_t(v * r + 3 * g + 3 * b)], tone[1][std::size_t(v * g + 3 * r + 3 * b)],
                   tone[2][std::size_t(3 * r + 3 * g + v * b)]);
    }
    case Kind::Deep: {
        std::int32_t ch[3] = {r, g, b};
        const std::int32_t P = ch[dominant];
        const std::int32_t o1 = ch[(dominant + 1) % 3], o2 = ch[(dominant + 2) % 3];
        if (!(P > o1 && P > o2))
            return p;
        const std::int32_t w = 9 - level;
        const std::int32_t e = P - std::max(o1, o2);
        const std::int32_t den = P + 2 * e;
        for (const std::int32_t i : {(dominant + 1) % 3, (dominant + 2) % 3}) {
            const std::int32_t q = divExact(P * ch[i], den);
            ch[i] = (ch[i] * w + q * (10 - w)) / 10;
        }
        return out(ch[0], ch[1], ch[2]);
    }
    case Kind::DeepYellow: {
        if (!(b < r && b < g))
            return p;
        const std::int32_t lo = std::min(r, g), hi = std::max(r, g);
        // Acts only when red and green lie closer to each other than the lower of them lies to
        // blue. It then draws red and green toward their mean m and lowers blue, blending by a =
        // level + 1 tenths. Example: (200, 180, 50) gives e = 660, r1 = 192, g1 = 187 and b1 = 11.
        std::int32_t e = (lo - b) - (hi - lo);
        if (e <= 0)
            return p;
        e = 6 * e;
        const std::int32_t s = r + g, m = s / 2, a = level + 1;
        const std::int32_t r1 = divExact(m * r + e * m, m + e);
        const std::int32_t g1 = divExact(m * g + e * m, m + e);
        const std::int32_t b1 = divExact(s * b, s + 2 * e);
        return out(((10 - a) * r + a * r1) / 10, ((10 - a) * g + a * g1) / 10, ((10 - a) * b + a * b1) / 10);
    }
    }
    return p;
}

std::span<const TColorEffectInfo> ColorEffectTable() {
    return kEffects;
}

const TColorEffectInfo* FindColorEffect(std::int32_t ACode) {
    // A levelled code is its family's code plus a level, so rounding it down to a multiple of the
    // divisor finds the family entry. Codes below the divisor are looked up as they are.
    const std::int32_t family = ACode >= kEffectFamilyDivisor ? ACode - ACode % kEffectFamilyDivisor : ACode;
    for (const TColorEffectInfo& e : kEffects) {
        if (e.Code == family)
            return &e;
    }
    return nullptr;
}

bool IsKnownEffectCode(std::int32_t ACode) {
    const TColorEffectInfo* e = ACode >= 0 ? FindColorEffect(ACode) : nullptr;
    // Negative codes are rejected. A levelled family accepts levels 0..kMaxEffectLevel above its
    // code; a fixed effect matches only its exact code.
    return e && (e->Levelled ? ACode - e->Code <= kMaxEffectLevel : ACode == e->Code);
}

TColorEffect::TColorEffect(std::int32_t AEffectCode, TColor ASelectColor) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    // Group 0 holds the fixed effects, coded by part alone. Any other group is a levelled family
    // whose level is part.
    const std::int32_t group = AEffectCode / kEffectFamilyDivisor, part = AEffectCode % kEffectFamilyDivisor;
    // Levels the program never produces: the strength tables name their own
    // fallback; the effects whose weights are 9 - level or level + 1 take the
    // nearest valid level so that every result stays a channel value.
    const std::int32_t clamped = std::clamp(part, 0, kMaxEffectLevel);
    // A fixed effect is its own code; a levelled one is its family's.
    const std::int32_t family = group == 0 ? part : group * kEffectFamilyDivisor;
    switch (family) {
    case ceColorSelection: {
        m.kind = Kind::Table3;
        // Each channel of the selection colour, taken as an offset from 128, sets how strongly
        // that channel's curve bends. Blue gets the gentler divisor, 128.
        const std::int32_t d[3] = {ColorRed(ASelectColor) - 128, ColorGreen(ASelectColor) - 128,
                                   ColorBlue(ASelectColor) - 128};
        const std::int32_t q[3] = {100, 100, 128};
        for (int ch = 0; ch < 3; ++ch)
            for (std::int32_t c = 0; c < 256; ++c)
                m.curve[ch][c] = std::uint8_t(colorSelectionChannel(c, d[ch], q[ch]));
        break;
    }
    case ceNegative:
        m.kind = Kind::Negative;
        break;
    case ceRotationRGB:
        m.kind = Kind::RotRGB;
        break;
    case ceRotationBGR:
        m.kind = Kind::RotBGR;
        break;
    case ceMix2Others:
        m.kind = Kind::Mix;
        break;
    case ceMonochrome: {
        m.kind = Kind::Mono;
        m.level = clamped;
        const std::int32_t w = 9 - clamped;
        // 43 * 255 + 1 entries, one for each possible 13R + 25G + 5B. Entry i is the rounded-up
        // grey ceil(i / 43), at most 255.
        m.greyOf.resize(13 * 255 + 25 * 255 + 5 * 255 + 1);
        for (std::size_t i = 0; i < m.greyOf.size(); ++i)
            m.greyOf[i] = std::uint8_t((std::int32_t(i) + 42) / 43);
        m.meanTable.resize(65536);
        for (std::int32_t grey = 0; grey < 256; ++grey)
            for (std::int32_t c = 0; c < 256; ++c)
                m.meanTable[std::size_t(grey) * 256 + std::size_t(c)] =
                    std::uint8_t((c * w + grey * (10 - w) + 9) / 10);
        break;
    }
    case ceVivid:
    case ceMattari:
    case ceMiyabi: {
        m.kind = Kind::MeanTable;
        m.meanTable.resize(65536);
        // The strength comes from the raw level through byLevel. Miyabi shares Mattari's table and
        // differs only by the raise flag.
        const std::int32_t k =
            family == ceVivid ? byLevel(kVividK, part, kVividOther) : byLevel(kMattariK, part, kMattariOther);
        for (std::int32_t mean = 0; mean < 256; ++mean)
            for (std::int32_t c = 0; c < 256; ++c)
                m.meanTable[std::size_t(mean) * 256 + std::size_t(c)] = std::uint8_t(
                    family == ceVivid ? vividChannel(c, mean, k) : mattariChannel(c, mean, k, family == ceMattari));
        break;
    }
    case ceSepia:
    case ceUguisu:
    case ceDeepOcean: {
        m.kind = Kind::Toned;
        const std::int32_t v = byLevel(kToneV, part, kToneOther);
        m.toneV = v;
        // A null curve leaves that channel as the desaturated value. Sepia, for example, lifts
        // red, sinks blue and leaves green plain.
        std::int32_t (*curves[3])(std::int32_t) = {nullptr, nullptr, nullptr};
        if (family == ceSepia) {
            curves[0] = lift;
            curves[2] = sink;
        } else if (family == ceUguisu) {
            curves[0] = softLift;
            curves[1] = lift;
            curves[2] = sink;
        } else {
            curves[0] = sink;
            curves[2] = lift;
        }
        const std::int32_t maxNum = (v + 6) * 255;
        for (int ch = 0; ch < 3; ++ch) {
            m.tone[ch].resize(std::size_t(maxNum) + 1);
            for (std::int32_t n = 0; n <= maxNum; ++n) {
                const std::int32_t x = n / (v + 6);
                m.tone[ch][std::size_t(n)] = std::uint8_t(curves[ch] ? curves[ch](x) : x);
            }
        }
        break;
    }
    case ceDeepRed:
    case ceDeepGreen:
    case ceDeepBlue:
        m.kind = Kind::Deep;
        // Counts the family steps from Deep Red to give the channel index 0, 1 or 2 that apply and
        // deepPixels read.
        m.dominant = (family - ceDeepRed) / kEffectFamilyDivisor;
        m.level = clamped;
        break;
    case ceDeepYellow:
        m.kind = Kind::DeepYellow;
        m.level = clamped;
        break;
    // Unknown codes keep Kind::None, so the effect is the identity and ApplyColorEffect returns
    // before touching any pixel.
    default:
        break;
    }
}

TColorEffect::~TColorEffect() = default;

bool TColorEffect::IsIdentity() const {
    return impl_->kind == Kind::None;
}

std::uint32_t TColorEffect::ApplyToPixel(std::uint32_t APixel) const {
    return impl_->apply(APixel);
}

void TColorEffect::ApplyToPixels(std::uint32_t* APixels, std::int32_t ACount) const {
    const Impl& m = *impl_;
    // The common table-driven effects get their own loops; the rest go
    // through the general per-pixel switch.
    switch (m.kind) {
    case Kind::None:
        return;
    case Kind::Table3:
        for (std::int32_t i = 0; i < ACount; ++i) {
            const std::uint32_t p = APixels[i];
            APixels[i] = (p & 0xFF000000u) |
                         MakePixel(m.curve[0][PixelRed(p)], m.curve[1][PixelGreen(p)], m.curve[2][PixelBlue(p)]);
        }
        return;
    case Kind::MeanTable: {
        const std::uint8_t* t = m.meanTable.data();
        for (std::int32_t i = 0; i < ACount; ++i) {
            const std::uint32_t p = APixels[i];
            const std::uint32_t r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
            const std::uint8_t* row = t + std::size_t((r + g + b) / 3) * 256;
            APixels[i] = (p & 0xFF000000u) | MakePixel(row[r], row[g], row[b]);
        }
        return;
    }
    case Kind::Toned: {
        const std::uint32_t v = std::uint32_t(m.toneV);
        const std::uint8_t *t0 = m.tone[0].data(), *t1 = m.tone[1].data(), *t2 = m.tone[2].data();
        for (std::int32_t i = 0; i < ACount; ++i) {
            const std::uint32_t p = APixels[i];
            const std::uint32_t r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
            APixels[i] = (p & 0xFF000000u) |
                         MakePixel(t0[v * r + 3 * (g + b)], t1[v * g + 3 * (r + b)], t2[3 * (r + g) + v * b]);
        }
        return;
    }
    case Kind::Mono: {
        const std::uint8_t* t = m.meanTable.data();
        const std::uint8_t* grey = m.greyOf.data();
        for (std::int32_t i = 0; i < ACount; ++i) {
            const std::uint32_t p = APixels[i];
            const std::uint32_t r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
            const std::uint8_t* row = t + std::size_t(grey[13 * r + 25 * g + 5 * b]) * 256;
            APixels[i] = (p & 0xFF000000u) | MakePixel(row[r], row[g], row[b]);
        }
        return;
    }
    // Picks the shift pair at compile time for the dominant channel. Otherwise the same arithmetic
    // as apply.
    case Kind::Deep:
        if (m.dominant == 0)
            deepPixels<16>(APixels, ACount, 9 - m.level);
        else if (m.dominant == 1)
            deepPixels<8>(APixels, ACount, 9 - m.level);
        else
            deepPixels<0>(APixels, ACount, 9 - m.level);
        return;
    // Negative, the two rotations, Mix and Deep Yellow arrive here.
    default:
        for (std::int32_t i = 0; i < ACount; ++i)
            APixels[i] = m.apply(APixels[i]);
    }
}

void ApplyColorEffect(TBitmap32& ABitmap, TRect ARect, std::int32_t AEffectCode, TColor ASelectColor) {
    if (!ABitmap.HasPixels())
        return;
    // Clipped to the bitmap; Right and Bottom are exclusive, as the row loop below shows.
    ARect.Left = std::max(ARect.Left, 0);
    ARect.Top = std::max(ARect.Top, 0);
    ARect.Right = std::min(ARect.Right, ABitmap.Width());
    ARect.Bottom = std::min(ARect.Bottom, ABitmap.Height());
    if (ARect.IsEmpty())
        return;
    // Built only after the clip and the empty check, so an empty area never pays for the tables,
    // which can reach 64 KiB.
    const TColorEffect effect(AEffectCode, ASelectColor);
    if (effect.IsIdentity())
        return;
    for (std::int32_t y = ARect.Top; y < ARect.Bottom; ++y)
        effect.ApplyToPixels(ABitmap.ScanLine(y) + ARect.Left, ARect.Width());
}

} // namespace quadrata
