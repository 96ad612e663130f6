#include "port/ui/core/drawing.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "port/text/text.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/view.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

namespace {

bool showsColor(const Color& c) { return c.alpha > 0; }

// Drawing shows the presentation: where animations have the view now (animation.h).
bool visible(const View& v) { return !v.isHidden() && presentation(v).alpha >= 0.01; }

// A view's bounds into its superview's (or, for the root, its own root) space as shown now.
cairo_matrix_t shownToParent(const View& v) {
    const ViewPresentation p = presentation(v);
    const Rect b = p.bounds;
    // Bounds centre to the origin, then the transform, then to the centre in the superview.
    cairo_matrix_t toOrigin, turn, toCenter, step, out;
    cairo_matrix_init_translate(&toOrigin, -(b.minX() + b.width() / 2), -(b.minY() + b.height() / 2));
    const AffineTransform& t = p.transform;
    cairo_matrix_init(&turn, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_matrix_init_translate(&toCenter, p.center.x, p.center.y);
    cairo_matrix_multiply(&step, &toOrigin, &turn);
    cairo_matrix_multiply(&out, &step, &toCenter);
    return out;
}

// v's bounds into its root's space, as shown now.
cairo_matrix_t shownToRoot(const View& v, const View** root) {
    cairo_matrix_t m;
    cairo_matrix_init_identity(&m);
    const View* at = &v;
    for (; at->superview(); at = at->superview()) {
        const cairo_matrix_t step = shownToParent(*at);
        cairo_matrix_t next;
        cairo_matrix_multiply(&next, &m, &step);
        m = next;
    }
    *root = at;
    return m;
}

// The view's bounds mapped into `to` (an ancestor or any view of the same tree) as a Cairo
// matrix, with the geometry that animations show now; views of different trees go through
// the screen with their model geometry.
cairo_matrix_t matrixInto(const View& v, const View& to) {
    const View* rootV = nullptr;
    const View* rootTo = nullptr;
    const cairo_matrix_t vm = shownToRoot(v, &rootV);
    cairo_matrix_t tm = shownToRoot(to, &rootTo);
    if (rootV == rootTo && cairo_matrix_invert(&tm) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t m;
        cairo_matrix_multiply(&m, &vm, &tm);
        return m;
    }
    Point a = v.convertPoint({0, 0}, &to);
    Point b = v.convertPoint({1, 0}, &to);
    Point c = v.convertPoint({0, 1}, &to);
    cairo_matrix_t m;
    cairo_matrix_init(&m, b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y, a.x, a.y);
    return m;
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) { appendRoundedRect(cr, r, radius); }

// Where the view paints in its own bounds' points: the bounds, sublayers and the shadow.
Rect ownPaintedArea(const View& v, const Rect& bounds) {
    Rect r = bounds;
    const Layer& layer = v.layer();
    if (Rect s = sublayersExtent(layer); !s.isNull() && !layer.masksToBounds) r = r.unionWith(s);
    if (layer.castsShadow()) r = r.insetBy(-layer.shadowReach(), -layer.shadowReach());
    return r;
}

// What a view's subtree paints, in its bounds' points (for the group that its shadow is cast
// from).
Rect subtreeArea(const View& v, const Rect& bounds) {
    Rect r = ownPaintedArea(v, bounds);
    if (v.layer().masksToBounds) return r;
    for (const auto& s : v.subviews()) {
        if (!visible(*s)) continue;
        const ViewPresentation p = presentation(*s);
        const Rect inner = subtreeArea(*s, p.bounds);
        cairo_matrix_t m = shownToParent(*s);
        double x0 = inner.minX(), y0 = inner.minY(), x1 = inner.maxX(), y1 = inner.maxY();
        double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
        const double lx = *std::min_element(xs, xs + 4), hx = *std::max_element(xs, xs + 4);
        const double ly = *std::min_element(ys, ys + 4), hy = *std::max_element(ys, ys + 4);
        r = r.unionWith(Rect(lx, ly, hx - lx, hy - ly));
    }
    return r;
}

// Paints v and its subtree; cr's matrix maps base points to pixels of the target surface.
void paintTree(cairo_t* cr, const cairo_matrix_t& baseToPixels, const View& v, const View& base, double scale) {
    if (!visible(v)) return;
    cairo_save(cr);
    cairo_matrix_t local = matrixInto(v, base);
    cairo_matrix_t full;
    cairo_matrix_multiply(&full, &local, &baseToPixels);
    cairo_set_matrix(cr, &full);
    const ViewPresentation shown = presentation(v);
    const bool group = shown.alpha < 1;
    if (group) cairo_push_group(cr);
    const Rect b = shown.bounds;
    const Layer& layer = v.layer();
    const double radius = layer.presentationValue("cornerRadius", layer.cornerRadius);
    // Shadow and mask take what the view and its subtree paint (layer.h).
    const bool effects = layer.castsShadow() || layer.mask;
    paintWithEffects(cr, layer, effects ? subtreeArea(v, b) : b, 0, [&] {
        if (shown.backgroundColor && showsColor(*shown.backgroundColor)) {
            roundedRect(cr, b, radius);
            setSourceColor(cr, *shown.backgroundColor);
            cairo_fill(cr);
        }
        if (v.paintsContent()) {
            cairo_save(cr);
            // The view's own content is clipped too (a button's background image to its
            // rounded corners), as layer.h says.
            if (layer.masksToBounds) {
                roundedRect(cr, b, radius);
                cairo_clip(cr);
            }
            DrawContext context(cr, scale);
            v.draw(context);
            cairo_restore(cr);
        }
        cairo_save(cr);
        if (layer.masksToBounds) {
            roundedRect(cr, b, radius);
            cairo_clip(cr);
        }
        // Sublayers lie over the view's own painting and under its subviews.
        paintSublayers(cr, layer);
        for (const auto& s : v.subviews()) paintTree(cr, baseToPixels, *s, base, scale);
        cairo_restore(cr);
        strokeBorder(cr, layer, b, radius);
    });
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, shown.alpha);
    }
    cairo_restore(cr);
}

bool paintsInTree(const View& v) {
    if (!visible(v)) return false;
    if (viewPaints(v)) return true;
    for (const auto& s : v.subviews())
        if (paintsInTree(*s)) return true;
    return false;
}

// The shown windows stacked over window, back to front.
template <typename Fn>
void forEachWindowAbove(const Window& window, Fn&& fn) {
    const Application* app = Application::ifExists();
    if (!app) return;
    bool after = false;
    for (Window* w : app->windowsInStackingOrder()) {
        if (after) fn(static_cast<const View&>(*w));
        if (w == &window) after = true;
    }
}

// The roots of the subtrees stacked above base, bottom first: base's own subviews, then for
// each ancestor the siblings that follow the branch holding base, then the shown windows over
// base's window.
template <typename Fn>
void forEachRootAbove(const View& base, Fn&& fn) {
    for (const auto& s : base.subviews()) fn(*s);
    const View* branch = &base;
    for (const View* parent = base.superview(); parent; branch = parent, parent = parent->superview()) {
        if (!visible(*parent)) continue;
        bool after = false;
        for (const auto& s : parent->subviews()) {
            if (after) fn(*s);
            if (s.get() == branch) after = true;
        }
    }
    if (const Window* window = base.window()) forEachWindowAbove(*window, fn);
}

// Where a subtree paints, in base points (its frame and its painting descendants' frames).
void paintedArea(const View& v, const View& base, Rect& area, bool& any) {
    if (!visible(v)) return;
    if (viewPaints(v)) {
        const Rect own = ownPaintedArea(v, presentation(v).bounds);
        cairo_matrix_t m = matrixInto(v, base);
        double xs[4] = {own.minX(), own.maxX(), own.minX(), own.maxX()};
        double ys[4] = {own.minY(), own.minY(), own.maxY(), own.maxY()};
        for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
        const double lx = *std::min_element(xs, xs + 4), hx = *std::max_element(xs, xs + 4);
        const double ly = *std::min_element(ys, ys + 4), hy = *std::max_element(ys, ys + 4);
        const Rect r(lx, ly, hx - lx, hy - ly);
        area = any ? area.unionWith(r) : r;
        any = true;
    }
    for (const auto& s : v.subviews()) paintedArea(*s, base, area, any);
}

// x / 255 rounded, for x up to 255 * 255.
inline uint32_t div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

#if defined(__x86_64__)
// blendRow's steps eight pixels at a time, where the processor has AVX2 (a sheet over the whole
// game, as the login window's shade, is a phone-sized frame blended every frame): the same
// arithmetic as the four-pixel step below, in each 128-bit half. Returns the pixels done.
__attribute__((target("avx2"))) int blendEightAtATime(uint8_t* dst, const uint8_t* src, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i c128 = _mm256_set1_epi16(128);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i * 4));
        const __m256i a = _mm256_srli_epi32(s, 24);
        const __m256i keep = _mm256_sub_epi16(c255, _mm256_or_si256(a, _mm256_slli_epi32(a, 16)));
        const __m256i keepLo = _mm256_unpacklo_epi32(keep, keep), keepHi = _mm256_unpackhi_epi32(keep, keep);
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), keepLo), c128);
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), keepHi), c128);
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), 8);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), 8);
        const __m256i out = _mm256_add_epi8(s, _mm256_packus_epi16(lo, hi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), out);
    }
    return i;
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// dst = src + dst x (255 - src alpha) / 255 for each byte of count RGBA pixels, premultiplied,
// rounded as div255 rounds (the same result whichever path runs). Opaque source pixels replace,
// clear ones keep the frame's.
void blendRow(uint8_t* dst, const uint8_t* src, int count) {
    int i = 0;
#if defined(__x86_64__)
    if (haveAvx2()) i = blendEightAtATime(dst, src, count);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i c128 = _mm_set1_epi16(128);
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        // 255 - alpha in both 16-bit halves of each pixel's word, then in all four channels.
        const __m128i a = _mm_srli_epi32(s, 24);
        const __m128i keep = _mm_sub_epi16(c255, _mm_or_si128(a, _mm_slli_epi32(a, 16)));
        const __m128i keepLo = _mm_unpacklo_epi32(keep, keep), keepHi = _mm_unpackhi_epi32(keep, keep);
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keepLo), c128);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keepHi), c128);
        lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
        const __m128i out = _mm_add_epi8(s, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
    }
#endif
    for (; i < count; ++i) {
        const uint8_t* s = src + i * 4;
        uint8_t* d = dst + i * 4;
        const uint32_t keep = 255 - s[3];
        for (int k = 0; k < 4; ++k) d[k] = uint8_t(s[k] + div255(d[k] * keep));
    }
}

void premultipliedArgbToRgba(const uint8_t* src, uint8_t* dst, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // A whole pixel a step, so that the compiler can do several at once: the words' red and
        // blue change places, green and alpha stay.
        for (size_t i = 0; i < count; ++i) {
            uint32_t w;
            std::memcpy(&w, src + i * 4, 4);
            w = (w & 0xff00ff00u) | ((w >> 16) & 0xffu) | ((w & 0xffu) << 16);
            std::memcpy(dst + i * 4, &w, 4);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        uint32_t w;
        std::memcpy(&w, src + i * 4, 4);
        dst[i * 4 + 0] = uint8_t(w >> 16);
        dst[i * 4 + 1] = uint8_t(w >> 8);
        dst[i * 4 + 2] = uint8_t(w);
        dst[i * 4 + 3] = uint8_t(w >> 24);
    }
}

// Everything the painting of the subtree depends on, in base points.
void digestTree(const View& v, const View& base, Digest& d) {
    if (!visible(v)) return;
    const cairo_matrix_t m = matrixInto(v, base);
    d.add(uint64_t(v.serial())).add(m.xx).add(m.yx).add(m.xy).add(m.yy).add(m.x0).add(m.y0);
    const ViewPresentation shown = presentation(v);
    d.add(shown.bounds).add(shown.alpha);
    d.add(shown.backgroundColor ? *shown.backgroundColor : Color{-1, -1, -1, -1});
    d.add(v.layer().digest());
    if (v.paintsContent()) d.add(v.contentDigest());
    d.add(uint64_t(v.subviews().size()));
    for (const auto& s : v.subviews()) digestTree(*s, base, d);
}

// The last painting of the views above a base: frames in a row usually show the same editor,
// so its pixels are painted once and only blended after that. Main thread only.
struct OverlayCache {
    uint64_t key = 0;
    bool valid = false;
    int x0 = 0, y0 = 0;
    cairo_surface_t* surface = nullptr;
    // The painting as premultiplied RGBA, and per row the span of pixels that are not clear.
    std::vector<uint8_t> rgba;
    std::vector<std::pair<int, int>> spans;
    // Per row, whether every pixel of its span is opaque: copied then, not blended (a window
    // over most of the game is such rows, frame after frame).
    std::vector<uint8_t> opaqueSpans;
    ~OverlayCache() {
        if (surface) cairo_surface_destroy(surface);
    }
};

OverlayCache& overlayCache() {
    static OverlayCache cache;
    return cache;
}

}  // namespace

Digest& Digest::add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h_ ^= p[i];
        h_ *= 1099511628211ull;
    }
    return *this;
}

void DrawContext::fillRect(const Rect& r, const Color& c) {
    setSourceColor(cr_, c);
    cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
    cairo_fill(cr_);
}

void DrawContext::drawSurface(cairo_surface_t* surface, int pixelWidth, int pixelHeight, const Rect& r) {
    if (!surface || pixelWidth <= 0 || pixelHeight <= 0 || r.isEmpty()) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(cr_);
    cairo_translate(cr_, r.minX(), r.minY());
    cairo_scale(cr_, r.width() / pixelWidth, r.height() / pixelHeight);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void DrawContext::drawText(const Font& font, std::string_view utf8, double x, double baseline, const Color& c) {
    const text::TextLine* line = font.cachedLine(utf8);
    if (!line) return;
    setSourceColor(cr_, c);
    line->fill(cr_, x, baseline);
}

bool viewPaints(const View& v) {
    if (!visible(v)) return false;
    if (auto bg = presentation(v).backgroundColor; bg && showsColor(*bg)) return true;
    if (v.layer().borderWidth > 0 && showsColor(v.layer().borderColor)) return true;
    if (!v.layer().sublayers().empty() || v.layer().castsShadow()) return true;
    return v.paintsContent();
}

bool hasViewsAbove(const View& base) {
    bool found = false;
    const Rect b = base.bounds();
    forEachRootAbove(base, [&](const View& root) {
        if (found || !paintsInTree(root)) return;
        Rect area;
        bool any = false;
        paintedArea(root, base, area, any);
        if (any && area.intersects(b)) found = true;
    });
    return found;
}

bool drawViewsAbove(const View& base, double scale, uint8_t* rgba, int width, int height) {
    if (!rgba || width < 1 || height < 1 || !(scale > 0)) return false;
    std::vector<const View*> roots;
    Rect area;
    bool any = false;
    forEachRootAbove(base, [&](const View& root) {
        if (!paintsInTree(root)) return;
        roots.push_back(&root);
        paintedArea(root, base, area, any);
    });
    if (!any) return false;
    // Only the pixels the views cover are converted and blended.
    const double bx = base.bounds().minX(), by = base.bounds().minY();
    const int x0 = std::max(0, int(std::floor((area.minX() - bx) * scale)) - 1);
    const int y0 = std::max(0, int(std::floor((area.minY() - by) * scale)) - 1);
    const int x1 = std::min(width, int(std::ceil((area.maxX() - bx) * scale)) + 1);
    const int y1 = std::min(height, int(std::ceil((area.maxY() - by) * scale)) + 1);
    if (x1 <= x0 || y1 <= y0) return false;
    const int w = x1 - x0, h = y1 - y0;
    Digest digest;
    digest.add(uint64_t(base.serial())).add(scale).add(uint64_t(width)).add(uint64_t(height));
    digest.add(uint64_t(x0)).add(uint64_t(y0)).add(uint64_t(w)).add(uint64_t(h));
    for (const View* root : roots) digestTree(*root, base, digest);
    OverlayCache& cache = overlayCache();
    if (!cache.valid || cache.key != digest.value()) {
        cache.valid = false;
        if (cache.surface) cairo_surface_destroy(cache.surface);
        cache.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(cache.surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(cache.surface);
            cache.surface = nullptr;
            return false;
        }
        cairo_t* cr = cairo_create(cache.surface);
        cairo_matrix_t baseToPixels;
        cairo_matrix_init_translate(&baseToPixels, -x0, -y0);
        cairo_matrix_scale(&baseToPixels, scale, scale);
        cairo_matrix_translate(&baseToPixels, -bx, -by);
        for (const View* root : roots) paintTree(cr, baseToPixels, *root, base, scale);
        cairo_destroy(cr);
        cairo_surface_flush(cache.surface);
        const uint8_t* data = cairo_image_surface_get_data(cache.surface);
        const int stride = cairo_image_surface_get_stride(cache.surface);
        cache.rgba.resize(size_t(w) * size_t(h) * 4);
        cache.spans.assign(size_t(h), {0, 0});
        cache.opaqueSpans.assign(size_t(h), 0);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = cache.rgba.data() + size_t(y) * size_t(w) * 4;
            premultipliedArgbToRgba(data + size_t(y) * size_t(stride), row, size_t(w));
            int first = 0, last = w;
            while (first < last && row[first * 4 + 3] == 0) ++first;
            while (last > first && row[(last - 1) * 4 + 3] == 0) --last;
            cache.spans[size_t(y)] = {first, last};
            bool opaque = true;
            for (int x = first; x < last && opaque; ++x) opaque = row[x * 4 + 3] == 255;
            cache.opaqueSpans[size_t(y)] = opaque;
        }
        cache.key = digest.value();
        cache.x0 = x0;
        cache.y0 = y0;
        cache.valid = true;
    }
    for (int y = 0; y < h; ++y) {
        const auto [first, last] = cache.spans[size_t(y)];
        if (first >= last) continue;
        const uint8_t* src = cache.rgba.data() + (size_t(y) * size_t(w) + size_t(first)) * 4;
        uint8_t* dst = rgba + (size_t(y0 + y) * size_t(width) + size_t(x0 + first)) * 4;
        if (cache.opaqueSpans[size_t(y)])
            std::memcpy(dst, src, size_t(last - first) * 4);
        else
            blendRow(dst, src, last - first);
    }
    return true;
}

uint32_t Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

namespace {

// The pixels renderRoots paints the view's bounds in at scale; false when it paints none.
bool picturePixels(const View& view, double scale, int* width, int* height) {
    if (!(scale > 0)) return false;
    const double pw = std::ceil(view.bounds().width() * scale), ph = std::ceil(view.bounds().height() * scale);
    if (!(pw >= 1 && ph >= 1 && pw <= 16384 && ph <= 16384)) return false;
    *width = int(pw);
    *height = int(ph);
    return true;
}

// The view, then the roots given, painted in the view's bounds at scale.
Picture renderRoots(const View& view, const std::vector<const View*>& above, double scale) {
    Picture pic;
    int pw = 0, ph = 0;
    if (!picturePixels(view, scale, &pw, &ph)) return pic;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return pic;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, scale, scale);
    cairo_matrix_translate(&m, -view.bounds().minX(), -view.bounds().minY());
    paintTree(cr, m, view, view, scale);
    for (const View* root : above) paintTree(cr, m, *root, view, scale);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    pic.width = pw;
    pic.height = ph;
    pic.rgba.resize(size_t(pic.width) * size_t(pic.height) * 4);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pic.height; ++y)
        premultipliedArgbToRgba(data + size_t(y) * size_t(stride), pic.rgba.data() + size_t(y) * size_t(pic.width) * 4,
                                size_t(pic.width));
    cairo_surface_destroy(surface);
    return pic;
}

}  // namespace

Picture renderView(const View& view, double scale) { return renderRoots(view, {}, scale); }

void paintView(cairo_t* cr, const View& view, double scale) {
    if (!cr || !(scale > 0)) return;
    cairo_save(cr);
    cairo_matrix_t current, origin, m;
    cairo_get_matrix(cr, &current);
    cairo_matrix_init_translate(&origin, -view.bounds().minX(), -view.bounds().minY());
    cairo_matrix_multiply(&m, &origin, &current);
    paintTree(cr, m, view, view, scale);
    cairo_restore(cr);
}

Picture renderWindowAndAbove(const Window& window, double scale) {
    std::vector<const View*> above;
    forEachWindowAbove(window, [&](const View& w) { above.push_back(&w); });
    return renderRoots(window, above, scale);
}

const Picture& shownWindowAndAbove(const Window& window, double scale) {
    // The last picture and what it was painted from. A screen over the game mostly stands
    // still, and painting it whole (its views, shadows and text) cost more than the game's
    // own frame.
    struct Shown {
        uint64_t key = 0;
        bool valid = false;
        Picture picture;
    };
    static Shown shown;
    std::vector<const View*> above;
    forEachWindowAbove(window, [&](const View& w) { above.push_back(&w); });
    Digest digest;
    digest.add(uint64_t(window.serial())).add(scale).add(window.bounds());
    digestTree(window, window, digest);
    digest.add(uint64_t(above.size()));
    for (const View* root : above) {
        digest.add(uint64_t(root->serial()));
        digestTree(*root, window, digest);
    }
    if (!shown.valid || shown.key != digest.value()) {
        shown.picture = renderRoots(window, above, scale);
        shown.key = digest.value();
        shown.valid = true;
    }
    return shown.picture;
}

void windowPictureSize(const Window& window, double scale, int* width, int* height) {
    *width = *height = 0;
    picturePixels(window, scale, width, height);
}

void setSourceColor(cairo_t* cr, const Color& c, double alphaFactor) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, std::clamp(c.alpha * alphaFactor, 0.0, 1.0));
}

}  // namespace velto::port::ui
