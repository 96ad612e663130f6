/*
 * Builds vector paths, keeps a tree of layers with their timed animations, and paints that tree
 * with Cairo. A layer belonging to a view forwards its geometry, opacity and background to the
 * view; a free layer keeps its own. Animations leave these model values alone: painting and
 * digests ask for presentation values, worked out from the current Clock less a delay.
 * paintLayer() sets up a layer's geometry and opacity, paintWithEffects() adds shadow and mask
 * around its body, and paintSublayers() recurses, replicators repeating their sublayers. Digests
 * and text dumps walk the same tree.
 */
#include "port/ui/core/layer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "port/ui/core/animation.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

namespace {

double seconds(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

// Both types list the matrix in the same order, so x becomes a*x + c*y + tx and y becomes b*x +
// d*y + ty.
cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// Cubic Bézier through (0,0), (x1,y1), (x2,y2), (1,1): y at x.
double bezierAt(double x1, double y1, double x2, double y2, double x) {
    auto coord = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // The curve gives x and y for a parameter s, so s is searched by halving until its x is the
    // one asked for. This needs x to rise with s, which holds for x1 and x2 within 0..1. With
    // (0.42, 0) and (0.58, 1), x = 0.5 is met by the first guess s = 0.5 and y is 0.5.
    double lo = 0, hi = 1, s = x;
    for (int i = 0; i < 60; ++i) {
        const double v = coord(x1, x2, s);
        if (std::fabs(v - x) < 1e-9) break;
        if (v < x) lo = s; else hi = s;
        s = (lo + hi) / 2;
    }
    return coord(y1, y2, s);
}

// Three box blurs of a one-byte plane approximate a Gaussian of standard deviation sigma. Rows
// and columns keep running sums; the columns are walked a row at a time, which the cache likes.
void blurPlane(uint8_t* data, int width, int height, int stride, double sigma) {
    // The negated test also catches a NaN sigma. Below half a pixel the plane is left as it is.
    if (!(sigma >= 0.5) || width < 1 || height < 1) return;
    // A box of 2r+1 pixels has variance ((2r+1)^2 - 1) / 12 and three passes add up to three times
    // that; setting the sum to sigma squared and solving gives r. For sigma 2: (sqrt(17) - 1) / 2
    // = 1.56, rounded to r = 2, so the box is 5 wide.
    const int r = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    const uint32_t span = uint32_t(2 * r + 1), half = span / 2;
    // The rounded average for every sum a window can hold (at most span bytes of 255): a
    // division for each pixel of each pass cost more than all the rest of the blur.
    std::vector<uint8_t> average(size_t(255) * span + 1);
    // With span 5, half is 2 and the table has 1276 entries: a sum of 7 gives 9 / 5 = 1, and the
    // largest, 1275, gives 255, so a sum indexes the table without a range check.
    for (uint32_t sum = 0; sum < average.size(); ++sum) average[sum] = uint8_t((sum + half) / span);
    std::vector<uint8_t> line(static_cast<size_t>(width));
    std::vector<uint8_t> source(size_t(height) * size_t(width));
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    const std::vector<uint8_t> zeros(static_cast<size_t>(width));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = data + size_t(y) * size_t(stride);
            // The row is overwritten in place while its old values are still needed to leave the
            // window, so they are read from this copy.
            std::memcpy(line.data(), row, size_t(width));
            uint32_t sum = 0;
            // The window of pixel 0 reaches r to the right; what lies left of the plane counts as
            // zero. Averages still divide by the full span, so the blur fades out at the edges.
            for (int j = 0; j <= r && j < width; ++j) sum += line[size_t(j)];
            for (int x = 0; x < width; ++x) {
                row[x] = average[sum];
                if (x - r >= 0) sum -= line[size_t(x - r)];
                if (x + r + 1 < width) sum += line[size_t(x + r + 1)];
            }
        }
        // The column walk overwrites rows that later steps must still subtract, so it reads from a
        // copy of the whole plane, packed without the stride's padding.
        for (int y = 0; y < height; ++y)
            std::memcpy(source.data() + size_t(y) * size_t(width), data + size_t(y) * size_t(stride), size_t(width));
        auto src = [&](int y) { return source.data() + size_t(y) * size_t(width); };
        std::fill(sums.begin(), sums.end(), 0u);
        for (int j = 0; j <= r && j < height; ++j) {
            const uint8_t* in = src(j);
            for (int x = 0; x < width; ++x) sums[size_t(x)] += in[x];
        }
        // One walk along each row: its averages out, the row leaving the window out of the sums
        // and the one entering it in (a row of zeros where the plane has none).
        for (int y = 0; y < height; ++y) {
            uint8_t* row = data + size_t(y) * size_t(stride);
            const uint8_t* out = y - r >= 0 ? src(y - r) : zeros.data();
            const uint8_t* in = y + r + 1 < height ? src(y + r + 1) : zeros.data();
            for (int x = 0; x < width; ++x) {
                // out is part of the sum, so taking it off first cannot wrap the unsigned value
                // below zero.
                const uint32_t sum = sums[size_t(x)];
                row[x] = average[sum];
                sums[size_t(x)] = sum - out[x] + in[x];
            }
        }
    }
}

// The shadow of what a group painted (or of the layer's shadow path), blurred and offset, under
// it on cr. content is the group's pattern, in device pixels.
void paintShadow(cairo_t* cr, const Layer& layer, cairo_pattern_t* content, double delay) {
    cairo_surface_t* group = nullptr;
    // The blur works on bytes in memory, so a group that is not an image surface gets no shadow.
    if (cairo_pattern_get_surface(content, &group) != CAIRO_STATUS_SUCCESS || !group ||
        cairo_surface_get_type(group) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    cairo_surface_flush(group);
    const int w = cairo_image_surface_get_width(group), h = cairo_image_surface_get_height(group);
    if (w < 1 || h < 1) return;
    double ox = 0, oy = 0;
    // A group covers just the clipped part of the target. Its device offset, added to a device
    // position, gives the pixel inside the group.
    cairo_surface_get_device_offset(group, &ox, &oy);
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cr, &userToDevice);
    // The square root of the determinant is the mean number of pixels a point covers in length,
    // whatever the rotation. At a scale of 2 it is 2, so a shadow radius of 4 becomes a sigma of 8
    // pixels.
    const double pointScale = std::sqrt(std::fabs(userToDevice.xx * userToDevice.yy - userToDevice.xy * userToDevice.yx));
    const double sigma = std::fabs(layer.shadowRadius) * pointScale;
    // A wide blur loses nothing at a lower resolution: the shadow is made at 1/f of the pixels
    // and drawn back smoothly.
    const int f = sigma >= 6 ? std::min(4, int(sigma / 3)) : 1;
    // Rounded up so that a last partial block keeps its pixel: 101 pixels at f = 2 need 51.
    const int aw = (w + f - 1) / f, ah = (h + f - 1) / f;
    cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, aw, ah);
    if (cairo_surface_status(alpha) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(alpha);
        return;
    }
    cairo_t* a = cairo_create(alpha);
    cairo_scale(a, 1.0 / f, 1.0 / f);
    if (layer.shadowPath) {
        cairo_matrix_t m = userToDevice;
        // The path is in the layer's coordinates: the matrix takes it to device pixels, the offset
        // to the group's pixels, and the scale already on the context to the reduced plane.
        m.x0 += ox;
        m.y0 += oy;
        cairo_transform(a, &m);
        layer.shadowPath->addTo(a);
        cairo_set_source_rgba(a, 0, 0, 0, 1);
        cairo_fill(a);
    } else {
        // The group's pixels without its device offset: pixel (0, 0) at (0, 0).
        cairo_surface_t* pixels = cairo_image_surface_create_for_data(
            cairo_image_surface_get_data(group), cairo_image_surface_get_format(group), w, h,
            cairo_image_surface_get_stride(group));
        cairo_set_source_surface(a, pixels, 0, 0);
        cairo_paint(a);
        // The wrapper surface borrows the group's bytes without owning them, so destroying it
        // leaves the group intact for the caller to paint.
        cairo_surface_destroy(pixels);
    }
    cairo_destroy(a);
    // Cairo needs the flush before its bytes are touched directly, and the mark-dirty afterwards
    // so that it does not draw from stale contents.
    cairo_surface_flush(alpha);
    blurPlane(cairo_image_surface_get_data(alpha), aw, ah, cairo_image_surface_get_stride(alpha), sigma / f);
    cairo_surface_mark_dirty(alpha);
    double dx = layer.shadowOffset.width, dy = layer.shadowOffset.height;
    // Converted as a distance, the offset is scaled and turned with the layer but not moved by its
    // translation.
    cairo_user_to_device_distance(cr, &dx, &dy);
    cairo_pattern_t* shadow = cairo_pattern_create_for_surface(alpha);
    cairo_matrix_t toShadow;
    cairo_matrix_init_scale(&toShadow, 1.0 / f, 1.0 / f);
    // A pattern matrix maps the target to the source, hence the minus sign on the offset: device x
    // is read at (x + ox - dx) / f. With ox = -10, dx = 4 and f = 2, device pixel 20 reads shadow
    // pixel 3.
    cairo_matrix_translate(&toShadow, ox - dx, oy - dy);
    cairo_pattern_set_matrix(shadow, &toShadow);
    cairo_pattern_set_filter(shadow, CAIRO_FILTER_BILINEAR);
    cairo_save(cr);
    // The matrix above expects device pixels, so the layer's own transform must not apply again
    // here. The enclosing save and restore bring it back.
    cairo_identity_matrix(cr);
    const double opacity = std::clamp(layer.presentationValue("shadowOpacity", layer.shadowOpacity, delay), 0.0, 1.0);
    setSourceColor(cr, layer.shadowColor, opacity);
    // The blurred plane is just coverage; the colour comes from the source, so one plane serves
    // whatever the shadow colour is.
    cairo_mask(cr, shadow);
    cairo_restore(cr);
    cairo_pattern_destroy(shadow);
    cairo_surface_destroy(alpha);
}

// Strokes the part of cr's current path between fractions start and end of its length.
void strokePart(cairo_t* cr, double start, double end) {
    // Flattening turns curves into short straight lines, whose lengths can simply be added up. The
    // path on the context is then cleared so that the chosen part alone is stroked.
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    cairo_new_path(cr);
    if (!flat || flat->status != CAIRO_STATUS_SUCCESS) {
        if (flat) cairo_path_destroy(flat);
        return;
    }
    struct Segment {
        double x0, y0, x1, y1, length;
        bool starts;  // first segment of a sub-path
    };
    std::vector<Segment> segments;
    double total = 0, cx = 0, cy = 0, mx = 0, my = 0;
    bool fresh = true;
    // Each entry is a header followed by its points, and the header's length counts both, so it is
    // the step to the next entry.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        if (d->header.type == CAIRO_PATH_MOVE_TO) {
            cx = mx = d[1].point.x;
            cy = my = d[1].point.y;
            fresh = true;
            continue;
        }
        double nx = cx, ny = cy;
        if (d->header.type == CAIRO_PATH_LINE_TO) {
            nx = d[1].point.x;
            // A close entry carries no point of its own: it is a line back to where the sub-path
            // began.
            ny = d[1].point.y;
        } else if (d->header.type == CAIRO_PATH_CLOSE_PATH) {
            nx = mx;
            ny = my;
        }
        const double len = std::hypot(nx - cx, ny - cy);
        segments.push_back({cx, cy, nx, ny, len, fresh});
        total += len;
        fresh = false;
        cx = nx;
        cy = ny;
    }
    cairo_path_destroy(flat);
    // A path without length has no fractions to measure, and would divide by nothing useful below.
    if (!(total > 0)) return;
    const double from = start * total, to = end * total;
    double at = 0;
    bool drawing = false;
    // Walks the segments with their distance along the path. On a square of side 10 with start 0.3
    // and end 0.6, from is 12 and to is 24: the first side is skipped, the second drawn from t0 =
    // 0.2 to its end, the third up to t1 = 0.4, the fourth skipped.
    for (const Segment& s : segments) {
        const double a = at, b = at + s.length;
        at = b;
        if (s.starts) drawing = false;
        if (s.length <= 0) continue;
        if (b < from || a > to) {
            drawing = false;
            continue;
        }
        const double t0 = std::max(0.0, (from - a) / s.length), t1 = std::min(1.0, (to - a) / s.length);
        // A new sub-path begins just where the pen was lifted or the part starts inside this
        // segment. Otherwise the line carries on, which keeps the joins between segments instead
        // of giving each one caps.
        if (!drawing || t0 > 0) cairo_move_to(cr, s.x0 + (s.x1 - s.x0) * t0, s.y0 + (s.y1 - s.y0) * t0);
        cairo_line_to(cr, s.x0 + (s.x1 - s.x0) * t1, s.y0 + (s.y1 - s.y0) * t1);
        // The next segment may continue this line when this one was drawn to its very end.
        drawing = t1 >= 1;
    }
    cairo_stroke(cr);
}

// Checks the layer itself and then its sublayers at every depth, stopping at the first running or
// kept animation.
bool subtreeAnimates(const Layer& l) {
    if (l.hasAnimations()) return true;
    for (const auto& s : l.sublayers())
        if (subtreeAnimates(*s)) return true;
    return false;
}

void addTransform(Digest& d, const AffineTransform& t) { d.add(t.a).add(t.b).add(t.c).add(t.d).add(t.tx).add(t.ty); }

}  // namespace

// --- BezierPath -------------------------------------------------------------------------------

BezierPath BezierPath::rect(const Rect& r) {
    // Runs from the top left to the right first, then down, the same direction as the rounded
    // rectangle, so that both fill alike under the winding rule.
    BezierPath p;
    p.moveTo({r.minX(), r.minY()});
    p.lineTo({r.maxX(), r.minY()});
    p.lineTo({r.maxX(), r.maxY()});
    p.lineTo({r.minX(), r.maxY()});
    p.close();
    return p;
}

BezierPath BezierPath::oval(const Rect& r) {
    // Four quarter ellipses with the usual control distance.
    constexpr double k = 0.5522847498307936;
    // Starts at the rightmost point and passes through the bottom, left and top. Each control
    // point lies k radii along the tangent from its end: for a circle of radius 10 about (0, 0),
    // the first quarter's are (10, 5.52) and (5.52, 10).
    const double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    BezierPath p;
    p.moveTo({cx + rx, cy});
    p.curveTo({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    p.curveTo({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    p.curveTo({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    p.curveTo({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    p.close();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius) {
    return roundedRect(r, unsigned(Corner::all), {radius, radius});
}

BezierPath BezierPath::roundedRect(const Rect& r, unsigned corners, Size radii) {
    constexpr double k = 0.5522847498307936;
    // Each radius is held to half its side, so two neighbouring curves meet at most in the middle.
    // A 40 x 20 rectangle with radii of 15 gets rx = 15 and ry = 10.
    const double rx = std::clamp(radii.width, 0.0, r.width() / 2), ry = std::clamp(radii.height, 0.0, r.height() / 2);
    // A corner is rounded when its bit is set and both radii are positive; with one of them zero
    // it falls back to a plain corner point.
    auto has = [&](Corner c) { return (corners & unsigned(c)) != 0 && rx > 0 && ry > 0; };
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    BezierPath p;
    // Starts after the top left curve, which is added last and ends at this very point, so close()
    // adds no visible line.
    p.moveTo({x0 + (has(Corner::topLeft) ? rx : 0), y0});
    if (has(Corner::topRight)) {
        p.lineTo({x1 - rx, y0});
        p.curveTo({x1, y0 + ry}, {x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry});
    } else {
        p.lineTo({x1, y0});
    }
    if (has(Corner::bottomRight)) {
        p.lineTo({x1, y1 - ry});
        p.curveTo({x1 - rx, y1}, {x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1});
    } else {
        p.lineTo({x1, y1});
    }
    if (has(Corner::bottomLeft)) {
        p.lineTo({x0 + rx, y1});
        p.curveTo({x0, y1 - ry}, {x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry});
    } else {
        p.lineTo({x0, y1});
    }
    if (has(Corner::topLeft)) {
        p.lineTo({x0, y0 + ry});
        p.curveTo({x0 + rx, y0}, {x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0});
    }
    p.close();
    return p;
}

BezierPath BezierPath::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    BezierPath p;
    p.addArc(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void BezierPath::moveTo(Point p) { elements_.push_back({Op::move, {p.x, p.y, 0, 0, 0, 0}}); }
void BezierPath::lineTo(Point p) { elements_.push_back({Op::line, {p.x, p.y, 0, 0, 0, 0}}); }
void BezierPath::curveTo(Point e, Point c1, Point c2) {
    // The arguments come end point first, but the controls are stored first, the order
    // cairo_curve_to takes them in. addTo(), quadCurveTo() and digest() rely on this layout.
    elements_.push_back({Op::curve, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
}
void BezierPath::quadCurveTo(Point e, Point c) {
    // As a cubic: control points two thirds of the way from each end to the quadratic's.
    Point from{0, 0};
    // Looks back for the point the curve starts from: the end of the last line, curve or arc, or
    // the last move. With none of these the origin stands in.
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        if (it->op == Op::move || it->op == Op::line) { from = {it->v[0], it->v[1]}; break; }
        if (it->op == Op::curve) { from = {it->v[4], it->v[5]}; break; }
        if (it->op == Op::arc || it->op == Op::arcNegative) {
            from = {it->v[0] + it->v[2] * std::cos(it->v[4]), it->v[1] + it->v[2] * std::sin(it->v[4])};
            break;
        }
    }
    // From (0, 0) to (30, 0) with the control at (15, 30), the cubic's control points are (10, 20)
    // and (20, 20).
    curveTo(e, {from.x + 2.0 / 3 * (c.x - from.x), from.y + 2.0 / 3 * (c.y - from.y)},
            {e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y)});
}
void BezierPath::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
    // The slots hold centre, radius, start angle and end angle. The direction goes into the
    // operation, and a negative radius is taken by its size.
    elements_.push_back({clockwise ? Op::arc : Op::arcNegative, {c.x, c.y, std::fabs(radius), a0, a1, 0}});
}
void BezierPath::close() { elements_.push_back({Op::close, {0, 0, 0, 0, 0, 0}}); }
void BezierPath::append(const BezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

// Adds to whatever path the context already has, so callers that want this path alone start a new
// one first. Cairo joins an arc to the current point with a straight line, so an arc after other
// elements continues their outline.
void BezierPath::addTo(cairo_t* cr) const {
    for (const Element& e : elements_) {
        switch (e.op) {
        case Op::move: cairo_move_to(cr, e.v[0], e.v[1]); break;
        case Op::line: cairo_line_to(cr, e.v[0], e.v[1]); break;
        case Op::curve: cairo_curve_to(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4], e.v[5]); break;
        case Op::close: cairo_close_path(cr); break;
        case Op::arc: cairo_arc(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4]); break;
        case Op::arcNegative: cairo_arc_negative(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4]); break;
        }
    }
}

Rect BezierPath::bounds() const {
    if (elements_.empty()) return Rect::null();
    // Cairo does the geometry here; the surface is just what a context needs to exist, and its
    // single pixel does not limit the extents. Line width is not counted.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    addTo(cr);
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

uint64_t BezierPath::digest() const {
    Digest d;
    d.add(uint64_t(elements_.size()));
    for (const Element& e : elements_) {
        d.add(uint64_t(e.op));
        // Hashes the raw bytes of all the slots, which is why the builders fill unused ones with
        // zeros: equal paths then give equal digests.
        d.add(e.v, sizeof e.v);
    }
    return d.value();
}

// --- timing -----------------------------------------------------------------------------------

double applyTiming(TimingFunction f, double t) {
    // Times outside 0..1 are held at the ends. Except for the linear case, the rest is a Bézier
    // through fixed control points, solved by bezierAt().
    t = std::clamp(t, 0.0, 1.0);
    switch (f) {
    case TimingFunction::linear: return t;
    case TimingFunction::easeIn: return bezierAt(0.42, 0, 1, 1, t);
    case TimingFunction::easeOut: return bezierAt(0, 0, 0.58, 1, t);
    case TimingFunction::easeInEaseOut: return bezierAt(0.42, 0, 0.58, 1, t);
    case TimingFunction::defaultTiming: return bezierAt(0.25, 0.1, 0.25, 1, t);
    }
    return t;
}

bool BasicAnimation::knownKeyPath(const std::string& k) {
    // addAnimation() refuses a key path that is not listed here. A new one also needs a reader
    // that asks for it by the same name, through presentationValue() or animatedValue().
    static const char* const known[] = {"opacity", "strokeStart", "strokeEnd", "transform.scale",
                                        "transform.scale.x", "transform.scale.y", "transform.rotation",
                                        "transform.rotation.z", "transform.translation.x",
                                        "transform.translation.y", "cornerRadius", "shadowOpacity"};
    return std::find(std::begin(known), std::end(known), k) != std::end(known);
}

double BasicAnimation::totalDuration() const {
    // A repeat count of zero, below zero or NaN means one pass. Three passes of 0.5 seconds last
    // 1.5; infinity and the largest float both mean without end.
    const double passes = repeatCount > 0 ? repeatCount : 1;
    if (std::isinf(passes) || passes >= double(std::numeric_limits<float>::max()))
        return std::numeric_limits<double>::infinity();
    return effectiveDuration() * passes;
}

// --- Layer ------------------------------------------------------------------------------------

Layer::Layer() = default;

Layer::~Layer() {
    // Sublayers held elsewhere can outlive this layer, and their plain pointer back to it would
    // dangle.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

double Layer::shadowReach() const {
    // A Gaussian is close to nothing three deviations out, and one point more covers rounding. An
    // offset of (0, 3) with a radius of 4 reaches 3 + 12 + 1 = 16 points, used on all four sides.
    return std::max(std::fabs(shadowOffset.width), std::fabs(shadowOffset.height)) + 3 * std::fabs(shadowRadius) + 1;
}

Rect Layer::bounds() const { return view_ ? view_->bounds() : bounds_; }
// For a free layer a null rectangle is ignored, and one with negative sides is turned the right
// way round. Position stays, so a new size grows about the anchor point.
void Layer::setBounds(const Rect& r) {
    if (view_) view_->setBounds(r);
    else if (!r.isNull()) bounds_ = r.standardized();
}
Point Layer::position() const { return view_ ? view_->center() : position_; }
void Layer::setPosition(Point p) {
    if (view_) view_->setCenter(p);
    else position_ = p;
}
// A view's layer is tied to the view's centre, so its anchor is fixed in the middle and
// setAnchorPoint() has no effect on it.
Point Layer::anchorPoint() const { return view_ ? Point{0.5, 0.5} : anchor_; }
void Layer::setAnchorPoint(Point p) {
    if (!view_) anchor_ = p;
}
Rect Layer::frame() const {
    if (view_) return view_->frame();
    const Rect b = bounds_;
    // The box is laid around the anchor at the origin, transformed there, then moved to the
    // position. Bounds of 100 x 50 with the anchor at (0.5, 0.5) and position (80, 40) give the
    // frame (30, 15, 100, 50).
    Rect local(-anchor_.x * b.width(), -anchor_.y * b.height(), b.width(), b.height());
    Rect r = transform_.isIdentity() ? local : transform_.apply(local);
    return r.offsetBy(position_.x, position_.y);
}
void Layer::setFrame(const Rect& r) {
    if (view_) {
        view_->setFrame(r);
        return;
    }
    if (r.isNull()) return;
    const Rect s = r.standardized();
    // Under a transform the size is not taken from the frame, since the frame is then the box
    // around the transformed layer. The position is still set, from the size the bounds have.
    if (transform_.isIdentity()) bounds_.size = s.size;
    position_ = {s.minX() + anchor_.x * bounds_.width(), s.minY() + anchor_.y * bounds_.height()};
}
AffineTransform Layer::transform() const { return view_ ? view_->transform() : transform_; }
void Layer::setTransform(const AffineTransform& t) {
    if (view_) view_->setTransform(t);
    else transform_ = t;
}
double Layer::opacity() const { return view_ ? view_->alpha() : opacity_; }
void Layer::setOpacity(double o) {
    // NaN is the one value unequal to itself. It is dropped before either branch, as clamping
    // would let it through.
    if (o != o) return;
    if (view_) view_->setAlpha(o);
    else opacity_ = std::clamp(o, 0.0, 1.0);
}
bool Layer::isHidden() const { return view_ ? view_->isHidden() : hidden_; }
void Layer::setHidden(bool h) {
    if (view_) view_->setHidden(h);
    else hidden_ = h;
}
std::optional<Color> Layer::backgroundColor() const { return view_ ? view_->backgroundColor() : background_; }
void Layer::setBackgroundColor(std::optional<Color> c) {
    if (view_) view_->setBackgroundColor(c);
    else background_ = c;
}

bool Layer::addSublayer(std::shared_ptr<Layer> layer) { return insertSublayer(std::move(layer), sublayers_.size()); }

bool Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    // A view's own layer cannot be placed here, and neither can the layer itself or, by the loop
    // below, one of its ancestors: that would make a cycle which painting and digests would follow
    // without end.
    if (!layer || layer.get() == this || layer->view_) return false;
    for (const Layer* a = this; a; a = a->superlayer_)
        if (a == layer.get()) return false;
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        const size_t old = size_t(it - sublayers_.begin());
        sublayers_.erase(it);
        // Erasing shifts the later layers down by one, so the index is corrected to mean the same
        // gap. Moving A to index 2 in A, B, C: A is erased, the index becomes 1, and the result is
        // B, A, C.
        if (index > old) --index;
    } else if (layer->superlayer_) {
        // The shared pointer passed in keeps the layer alive while its old parent lets go of it.
        layer->removeFromSuperlayer();
    }
    // An index past the end means on top; addSublayer() uses the count itself. The parent pointer
    // is set below before the shared pointer is moved away.
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + ptrdiff_t(index), std::move(layer));
    return true;
}

void Layer::removeFromSuperlayer() {
    Layer* sup = superlayer_;
    if (!sup) return;
    // Cleared before the list is searched, so the layer counts as detached from here on.
    superlayer_ = nullptr;
    auto it = std::find_if(sup->sublayers_.begin(), sup->sublayers_.end(),
                           [this](const std::shared_ptr<Layer>& l) { return l.get() == this; });
    if (it == sup->sublayers_.end()) return;
    std::shared_ptr<Layer> keep = std::move(*it);  // dies at the end of this call when nobody else holds it
    sup->sublayers_.erase(it);
}

bool Layer::addAnimation(const BasicAnimation& animation, const std::string& key) {
    if (!BasicAnimation::knownKeyPath(animation.keyPath)) return false;
    // Without a key a fresh one is made (#1, #2 and so on), so such animations add up, while one
    // under a key already in use replaces the earlier animation and starts from now.
    std::string k = key.empty() ? "#" + std::to_string(++nextKey_) : key;
    animations_[k] = Running{animation, Clock::current().now()};
    return true;
}

void Layer::pruneFinished() const {
    if (animations_.empty()) return;
    const Clock::TimePoint now = Clock::current().now();
    for (auto it = animations_.begin(); it != animations_.end();) {
        const BasicAnimation& a = it->second.animation;
        // An endless animation has an infinite total and so is kept. One that is not removed on
        // completion stays listed, though animatedValue() no longer uses it after its end.
        if (a.removedOnCompletion && seconds(now - it->second.begin) >= a.totalDuration())
            it = animations_.erase(it);
        else
            ++it;
    }
}

// The pointer leads into the layer's own store: do not keep it across calls that prune or remove
// animations.
const BasicAnimation* Layer::animation(const std::string& key) const {
    pruneFinished();
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    pruneFinished();
    std::vector<std::string> keys;
    for (const auto& [k, r] : animations_) keys.push_back(k);
    return keys;
}

void Layer::removeAnimation(const std::string& key) { animations_.erase(key); }
void Layer::removeAllAnimations() {
    animations_.clear();
    // A view's layer holds the view's animations too.
    if (view_) removeAnimations(*view_);
}
bool Layer::hasAnimations() const {
    pruneFinished();
    return !animations_.empty();
}

bool Layer::animatedValue(const std::string& keyPath, double delay, double& out) const {
    if (animations_.empty()) return false;
    const Clock::TimePoint now = Clock::current().now();
    const Running* latest = nullptr;
    for (const auto& [k, r] : animations_) {
        if (r.animation.keyPath != keyPath) continue;
        // The delay moves the animation later: 0.5 seconds after the start, with a delay of 0.2,
        // it is shown as at 0.3. Replicators use this to stagger their copies.
        const double local = seconds(now - r.begin) - delay;
        // Before its start and after its end an animation shows the model value.
        if (local < 0 || local >= r.animation.totalDuration()) continue;
        // Of several animations on the same key path the one begun last wins; with equal starts,
        // the one later in key order of the walk.
        if (!latest || r.begin >= latest->begin) latest = &r;
    }
    if (!latest) return false;
    const BasicAnimation& a = latest->animation;
    const double d = a.effectiveDuration();
    const double local = seconds(now - latest->begin) - delay;
    // The place within the current pass: 1.3 seconds into passes of 0.5 leaves 0.3, so pass is
    // 0.6. From 0 to 10 with linear timing that gives 6. Each pass starts again from fromValue.
    const double pass = std::fmod(local, d) / d;
    out = a.fromValue + (a.toValue - a.fromValue) * applyTiming(a.timingFunction, pass);
    return true;
}

double Layer::presentationValue(const std::string& keyPath, double model, double delay) const {
    double v;
    return animatedValue(keyPath, delay, v) ? v : model;
}

double Layer::presentationOpacity(double delay) const { return presentationValue("opacity", opacity(), delay); }

AffineTransform Layer::presentationTransform(double delay) const { return animatedTransform(transform(), delay); }

AffineTransform Layer::animatedTransform(const AffineTransform& model, double delay) const {
    if (animations_.empty()) return model;
    // Splits the matrix into a scale per axis, a rotation and a translation, so that one of them
    // can be replaced alone. For a = 0, b = 2, c = -3, d = 0: sx is 2, the angle is 90 degrees,
    // and sy is the determinant 6 divided by 2, so 3.
    double sx = std::hypot(model.a, model.b);
    double angle = sx > 0 ? std::atan2(model.b, model.a) : 0;
    double sy = sx > 0 ? (model.a * model.d - model.b * model.c) / sx : std::hypot(model.c, model.d);
    double tx = model.tx, ty = model.ty;
    bool any = false;
    double v;
    // The common scale goes first so that an animation of a single axis can override it.
    if (animatedValue("transform.scale", delay, v)) sx = sy = v, any = true;
    if (animatedValue("transform.scale.x", delay, v)) sx = v, any = true;
    if (animatedValue("transform.scale.y", delay, v)) sy = v, any = true;
    // A running transform.rotation takes precedence; the z form is asked for when there is none.
    if (animatedValue("transform.rotation", delay, v) || animatedValue("transform.rotation.z", delay, v))
        angle = v, any = true;
    if (animatedValue("transform.translation.x", delay, v)) tx = v, any = true;
    if (animatedValue("transform.translation.y", delay, v)) ty = v, any = true;
    // The model goes back untouched when no transform animation runs. Rebuilding it from its parts
    // would lose any shear and add rounding.
    if (!any) return model;
    const double c = std::cos(angle), s = std::sin(angle);
    return {sx * c, sx * s, -sy * s, sy * c, tx, ty};
}

// Sums up what the layer and its sublayers look like now. It uses presentation values, so the
// digest changes while an animation moves them and settles when it ends.
uint64_t Layer::digest() const {
    Digest d;
    d.add(className());
    d.add(bounds()).add(position().x).add(position().y).add(anchorPoint().x).add(anchorPoint().y);
    addTransform(d, presentationTransform());
    d.add(presentationOpacity()).add(uint64_t(isHidden()));
    const auto bg = backgroundColor();
    // A colour outside the normal range marks a missing background, so that it differs from a
    // transparent black one.
    d.add(bg ? *bg : Color{-1, -1, -1, -1});
    d.add(borderWidth).add(borderColor).add(presentationValue("cornerRadius", cornerRadius)).add(uint64_t(masksToBounds));
    d.add(shadowColor).add(presentationValue("shadowOpacity", shadowOpacity)).add(shadowOffset.width);
    d.add(shadowOffset.height).add(shadowRadius).add(shadowPath ? shadowPath->digest() : uint64_t(0));
    d.add(mask ? mask->digest() : uint64_t(0));
    // The count goes in before the sublayers' digests, which follow in painting order, so
    // reordering them changes the result too.
    d.add(uint64_t(sublayers_.size()));
    for (const auto& s : sublayers_) d.add(s->digest());
    return d.value();
}

// --- kinds ------------------------------------------------------------------------------------

void ShapeLayer::drawContent(cairo_t* cr, double delay) const {
    if (!path || path->isEmpty()) return;
    if (fillColor && fillColor->alpha > 0) {
        // The path is built twice because cairo_fill uses it up. The fill covers the whole shape
        // whatever strokeStart and strokeEnd say, and the stroke goes over it.
        cairo_new_path(cr);
        path->addTo(cr);
        setSourceColor(cr, *fillColor);
        cairo_fill(cr);
    }
    const double start = std::clamp(presentationValue("strokeStart", strokeStart, delay), 0.0, 1.0);
    const double end = std::clamp(presentationValue("strokeEnd", strokeEnd, delay), 0.0, 1.0);
    // An end at or before the start leaves nothing to stroke, even when an animation brings the
    // two together for a moment.
    if (!strokeColor || strokeColor->alpha <= 0 || !(lineWidth > 0) || end <= start) return;
    cairo_new_path(cr);
    path->addTo(cr);
    setSourceColor(cr, *strokeColor);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, lineCap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : lineCap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
    // The whole path goes to Cairo directly, which keeps its true curves and the join where it
    // closes; measuring pieces is left for partial strokes.
    if (start <= 0 && end >= 1)
        cairo_stroke(cr);
    else
        strokePart(cr, start, end);
}

uint64_t ShapeLayer::digest() const {
    Digest d;
    d.add(Layer::digest()).add(path ? path->digest() : uint64_t(0));
    d.add(fillColor ? *fillColor : Color{-1, -1, -1, -1}).add(strokeColor ? *strokeColor : Color{-1, -1, -1, -1});
    d.add(lineWidth).add(uint64_t(lineCap));
    d.add(presentationValue("strokeStart", strokeStart)).add(presentationValue("strokeEnd", strokeEnd));
    return d.value();
}

// Writes the model values, not the animated ones, so the text does not depend on the moment it is
// taken.
std::string ShapeLayer::dumpDetails() const {
    std::string out;
    if (path) out += " path=" + toString(path->bounds());
    if (fillColor) out += " fill=" + toString(*fillColor);
    if (strokeColor) out += " stroke=" + toString(*strokeColor) + " lineWidth=" + numberText(lineWidth);
    if (lineCap != LineCap::butt) out += lineCap == LineCap::round ? " cap=round" : " cap=square";
    if (strokeStart != 0) out += " strokeStart=" + numberText(strokeStart);
    if (strokeEnd != 1) out += " strokeEnd=" + numberText(strokeEnd);
    return out;
}

void GradientLayer::drawContent(cairo_t* cr, double) const {
    // The unnamed delay is unused: nothing drawn here reads a presentation value.
    if (colors.empty()) return;
    const Rect b = bounds();
    if (b.isEmpty()) return;
    cairo_save(cr);
    appendRoundedRect(cr, b, 0);
    // cairo_paint() below fills everything within the clip, so this is what keeps the gradient
    // inside the bounds.
    cairo_clip(cr);
    // Start and end are unit points of the bounds: the gradient is laid out in that unit square.
    cairo_translate(cr, b.minX(), b.minY());
    // In the unit square a start of (0, 0.5) and an end of (1, 0.5) run from the left edge to the
    // right at any size.
    cairo_scale(cr, b.width(), b.height());
    cairo_pattern_t* p = cairo_pattern_create_linear(startPoint.x, startPoint.y, endPoint.x, endPoint.y);
    const size_t n = colors.size();
    for (size_t i = 0; i < n; ++i) {
        // Without a location for every colour the stops are spread evenly: three colours sit at 0,
        // 0.5 and 1. A single colour is set at 0, which also avoids dividing by zero.
        double at = n == 1 ? 0 : double(i) / double(n - 1);
        if (locations.size() == n) at = std::clamp(locations[i], 0.0, 1.0);
        const Color& c = colors[i];
        cairo_pattern_add_color_stop_rgba(p, at, c.red, c.green, c.blue, std::clamp(c.alpha, 0.0, 1.0));
    }
    // Beyond the first and last stops the end colours go on, so start and end points inside the
    // bounds leave no empty strips.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

uint64_t GradientLayer::digest() const {
    Digest d;
    d.add(Layer::digest()).add(uint64_t(colors.size()));
    for (const Color& c : colors) d.add(c);
    // The counts of colours and locations separate the two lists, so a value cannot pass from one
    // to the other unnoticed.
    d.add(uint64_t(locations.size()));
    for (double l : locations) d.add(l);
    d.add(startPoint.x).add(startPoint.y).add(endPoint.x).add(endPoint.y);
    return d.value();
}

std::string GradientLayer::dumpDetails() const {
    std::string out = " colors=";
    for (size_t i = 0; i < colors.size(); ++i) out += (i ? "," : "") + toString(colors[i]);
    if (!locations.empty()) {
        out += " locations=";
        for (size_t i = 0; i < locations.size(); ++i) out += (i ? "," : "") + numberText(locations[i]);
    }
    out += " start=" + toString(startPoint) + " end=" + toString(endPoint);
    return out;
}

uint64_t ReplicatorLayer::digest() const {
    Digest d;
    d.add(Layer::digest()).add(uint64_t(int64_t(instanceCount))).add(instanceDelay).add(instanceAlphaOffset);
    addTransform(d, instanceTransform);
    // The instances' animations run late: while any runs, the time itself is part of the picture.
    if (subtreeAnimates(*this)) d.add(uint64_t(Clock::current().now().time_since_epoch().count()));
    return d.value();
}

std::string ReplicatorLayer::dumpDetails() const {
    std::string out = " instances=" + std::to_string(instanceCount);
    if (!instanceTransform.isIdentity()) out += " instanceTransformed";
    if (instanceDelay != 0) out += " instanceDelay=" + numberText(instanceDelay);
    if (instanceAlphaOffset != 0) out += " alphaStep=" + numberText(instanceAlphaOffset);
    return out;
}

// --- painting ---------------------------------------------------------------------------------

void appendRoundedRect(cairo_t* cr, const Rect& r, double radius) {
    // Held to half the shorter side: a radius of 30 on 100 x 40 becomes 20. Zero, negative and NaN
    // radii give the plain rectangle.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (!(radius > 0)) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    // Without a new sub-path the first arc would be joined by a line to whatever point the context
    // was at.
    cairo_new_sub_path(cr);
    // The corners run from top right to bottom right, bottom left and top left. Cairo links each
    // arc to the one before with a line, and these lines are the straight sides.
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void strokeBorder(cairo_t* cr, const Layer& layer, const Rect& b, double radius) {
    if (!(layer.borderWidth > 0) || !(layer.borderColor.alpha > 0)) return;
    // A stroke is centred on its path, so the path is moved in by half the width: with w = 4 it
    // runs at 2 and the stroke covers 0 to 4. The corner radius shrinks by the same 2, which keeps
    // the outer edge on the layer's own curve.
    const double w = layer.borderWidth;
    // The border lies inside the bounds, over the content, as the platform draws it.
    appendRoundedRect(cr, Rect(b.minX() + w / 2, b.minY() + w / 2, std::max(0.0, b.width() - w), std::max(0.0, b.height() - w)),
                      std::max(0.0, radius - w / 2));
    cairo_set_line_width(cr, w);
    setSourceColor(cr, layer.borderColor);
    cairo_stroke(cr);
}

// The box, in the layer's own coordinates, that its visible sublayers and their descendants cover;
// null when there are none. paintLayer() uses it to size the area a shadow's group must hold.
Rect sublayersExtent(const Layer& layer) {
    Rect area = Rect::null();
    auto add = [&](const Rect& r) { area = area.isNull() ? r : area.unionWith(r); };
    for (const auto& s : layer.sublayers()) {
        if (s->isHidden()) continue;
        Rect r = s->frame();
        const Rect inner = sublayersExtent(*s);
        // A sublayer that clips shows nothing outside its frame, so what lies within it adds
        // nothing.
        if (!inner.isNull() && !s->masksToBounds) {
            // The sublayer's own sublayers, mapped through its geometry.
            const Rect b = s->bounds();
            const Point a = s->anchorPoint();
            // The same steps as in paintLayer(): the anchor to the origin, the transform about it,
            // then on to the position.
            AffineTransform t = AffineTransform::translation(-(b.minX() + a.x * b.width()), -(b.minY() + a.y * b.height()))
                                    .concat(s->transform())
                                    .concat(AffineTransform::translation(s->position().x, s->position().y));
            r = r.unionWith(t.apply(inner));
        }
        // Applied after the union, so the margin surrounds the descendants as well as the frame.
        if (s->castsShadow()) r = r.insetBy(-s->shadowReach(), -s->shadowReach());
        add(r);
    }
    if (const auto* rep = dynamic_cast<const ReplicatorLayer*>(&layer); rep && !area.isNull() && rep->instanceCount > 1) {
        // Instances may land anywhere the transform takes them: follow them.
        const Rect b = layer.bounds();
        const Point a = layer.anchorPoint();
        const Point c{b.minX() + a.x * b.width(), b.minY() + a.y * b.height()};
        // The instance transform works about the layer's anchor point, as in paintSublayers(), so
        // it is wrapped in a move there and back.
        AffineTransform step = AffineTransform::translation(-c.x, -c.y).concat(rep->instanceTransform).concat(AffineTransform::translation(c.x, c.y));
        AffineTransform t = step;
        Rect all = area;
        // t is the step applied k times: for three instances the area is joined with its copies
        // under one step and under two. The cap bounds the work for huge counts.
        for (int k = 1; k < std::min(rep->instanceCount, 4096); ++k, t = t.concat(step)) all = all.unionWith(t.apply(area));
        area = all;
    }
    return area;
}

void paintWithEffects(cairo_t* cr, const Layer& layer, const Rect& area, double delay,
                      const std::function<void()>& body) {
    const bool shadow = layer.castsShadow() && layer.presentationValue("shadowOpacity", layer.shadowOpacity, delay) > 0;
    const bool masked = layer.mask != nullptr;
    // Groups cost a surface each, so a layer without shadow and mask is painted straight onto the
    // target. A shadow at zero opacity counts as none.
    if (!shadow && !masked) {
        cairo_save(cr);
        body();
        cairo_restore(cr);
        return;
    }
    cairo_save(cr);
    // The mask's group is the outer one and takes in the shadow too, so the mask cuts both.
    if (masked) cairo_push_group(cr);
    if (shadow) {
        // The group only has to hold what body paints and the shadow around it.
        const double reach = layer.shadowReach();
        Rect r = area.insetBy(-reach, -reach);
        // A shadow path is independent of the content and may lie well outside its area, so it
        // gets its own margin.
        if (layer.shadowPath) r = r.unionWith(layer.shadowPath->bounds().insetBy(-reach, -reach));
        cairo_save(cr);
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        // Cairo makes a group as large as the current clip, so clipping first keeps the surface,
        // and the blur over it, small.
        cairo_clip(cr);
        cairo_push_group(cr);
        cairo_save(cr);
        body();
        cairo_restore(cr);
        cairo_pattern_t* content = cairo_pop_group(cr);
        // The shadow is derived from the finished content but painted first, so that the content
        // ends up on top of it.
        paintShadow(cr, layer, content, delay);
        cairo_set_source(cr, content);
        cairo_paint(cr);
        cairo_pattern_destroy(content);
        cairo_restore(cr);
    } else {
        cairo_save(cr);
        body();
        cairo_restore(cr);
    }
    if (masked) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        cairo_push_group(cr);
        // The mask is painted as an ordinary layer in this layer's coordinates, and just its alpha
        // is used. A hidden or fully transparent mask leaves the group empty, so nothing of the
        // content shows.
        paintLayer(cr, *layer.mask, delay);
        cairo_pattern_t* alpha = cairo_pop_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, alpha);
        cairo_pattern_destroy(alpha);
        cairo_pattern_destroy(content);
    }
    cairo_restore(cr);
}

void paintSublayers(cairo_t* cr, const Layer& layer, double delay) {
    if (layer.sublayers().empty()) return;
    const auto* rep = dynamic_cast<const ReplicatorLayer*>(&layer);
    if (!rep) {
        // A copy: painting never changes the tree, but a layer kind's drawing might.
        const auto subs = layer.sublayers();
        // Painted from first to last, so later sublayers cover earlier ones. All share the
        // parent's delay.
        for (const auto& s : subs) paintLayer(cr, *s, delay);
        return;
    }
    const Rect b = layer.bounds();
    const Point a = layer.anchorPoint();
    const double cx = b.minX() + a.x * b.width(), cy = b.minY() + a.y * b.height();
    const cairo_matrix_t step = toCairo(rep->instanceTransform);
    cairo_matrix_t accumulated;
    cairo_matrix_init_identity(&accumulated);
    for (int k = 0; k < rep->instanceCount; ++k) {
        // With an offset of -0.25 the copies have alpha 1, 0.75, 0.5 and 0.25; the fifth comes to
        // 0 and is not painted.
        const double alpha = std::clamp(1 + k * rep->instanceAlphaOffset, 0.0, 1.0);
        if (alpha > 0) {
            cairo_save(cr);
            // Moves the anchor point to the origin, applies the steps gathered so far and moves
            // back, so a rotation turns the copies about the anchor. The first copy has the
            // identity and stays in place.
            cairo_translate(cr, cx, cy);
            cairo_transform(cr, &accumulated);
            cairo_translate(cr, -cx, -cy);
            // Fading the copy as one picture keeps overlapping sublayers from showing through each
            // other.
            if (alpha < 1) cairo_push_group(cr);
            // Each copy's animations run instanceDelay later than the one before, on top of any
            // delay from an outer replicator.
            for (const auto& s : layer.sublayers()) paintLayer(cr, *s, delay + k * rep->instanceDelay);
            if (alpha < 1) {
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, alpha);
            }
            cairo_restore(cr);
        }
        cairo_matrix_t next;
        // Advanced outside the alpha test, so a copy that is skipped still counts as a step for
        // the next. A step of (10, 0) puts copy 3 at 30.
        cairo_matrix_multiply(&next, &step, &accumulated);
        accumulated = next;
    }
}

void paintLayer(cairo_t* cr, const Layer& layer, double delay) {
    if (layer.isHidden()) return;
    const double opacity = std::clamp(layer.presentationOpacity(delay), 0.0, 1.0);
    if (opacity <= 0) return;
    const AffineTransform t = layer.presentationTransform(delay);
    // Such a matrix would also put the Cairo context into an error state, after which it draws
    // nothing more.
    if (!t.isInvertible()) return;  // scaled to nothing
    const Rect b = layer.bounds();
    const Point a = layer.anchorPoint();
    const Point pos = layer.position();
    cairo_save(cr);
    // Read from the last call to the first: the anchor goes to the origin, the transform acts
    // there, and the result moves to the position. For bounds of 100 x 50, a centred anchor and
    // position (80, 40), the corner lands at (30, 15), as frame() says.
    cairo_translate(cr, pos.x, pos.y);
    const cairo_matrix_t m = toCairo(t);
    cairo_transform(cr, &m);
    cairo_translate(cr, -(b.minX() + a.x * b.width()), -(b.minY() + a.y * b.height()));
    // Below full opacity the layer, its shadow and its sublayers are gathered and faded together;
    // fading each by itself would let covered parts shine through.
    const bool group = opacity < 1;
    if (group) cairo_push_group(cr);
    const double radius = layer.presentationValue("cornerRadius", layer.cornerRadius, delay);
    Rect area = b;
    if (Rect s = sublayersExtent(layer); !s.isNull() && !layer.masksToBounds) area = area.unionWith(s);
    // The body paints from back to front: background, content, sublayers, border. The lambda
    // refers to locals by reference, so it must run within this call, as it does.
    paintWithEffects(cr, layer, area, delay, [&] {
        if (auto bg = layer.backgroundColor(); bg && bg->alpha > 0) {
            appendRoundedRect(cr, b, radius);
            setSourceColor(cr, *bg);
            cairo_fill(cr);
        }
        // The clip lasts until the matching restore and holds content and sublayers. The border
        // comes after it, and the shadow is added outside the body, so masksToBounds cuts neither.
        cairo_save(cr);
        if (layer.masksToBounds) {
            appendRoundedRect(cr, b, radius);
            cairo_clip(cr);
        }
        layer.drawContent(cr, delay);
        paintSublayers(cr, layer, delay);
        cairo_restore(cr);
        strokeBorder(cr, layer, b, radius);
    });
    if (group) {
        // The group was pushed after the geometry was set and is popped under the same state,
        // before the final restore, so it lands where it was drawn.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

// --- dump -------------------------------------------------------------------------------------

std::string layerDumpDetails(const Layer& l) {
    // Names just what differs from a plain layer, from model values, so an ordinary layer adds
    // nothing to its line.
    std::string out;
    if (l.cornerRadius != 0) out += " radius=" + numberText(l.cornerRadius);
    if (l.borderWidth > 0) out += " border=" + numberText(l.borderWidth) + toString(l.borderColor);
    // Views that clip say so through their own details (scroll views always clip).
    if (l.masksToBounds && !l.view()) out += " masks";
    if (l.shadowOpacity > 0) {
        out += " shadow=" + toString(l.shadowColor) + "x" + numberText(l.shadowOpacity) +
               " offset=" + toString(l.shadowOffset) + " blur=" + numberText(l.shadowRadius);
        if (l.shadowPath) out += " shadowPath=" + toString(l.shadowPath->bounds());
    }
    if (l.hasAnimations()) {
        out += " animations=";
        bool first = true;
        for (const std::string& k : l.animationKeys()) {
            out += (first ? "" : ",") + l.animation(k)->keyPath;
            first = false;
        }
    }
    return out;
}

// Lists what hangs below the layer, not the layer itself. The mask comes first, marked as such,
// then the sublayers in painting order, each followed by its own descendants one level deeper.
std::string dumpSublayers(const Layer& layer, int depth) {
    std::string out;
    auto line = [&](const Layer& s, const char* role, int d) {
        // Two spaces a level: depth 3 is indented by 6.
        out.append(size_t(d) * 2, ' ');
        out += role;
        out += s.className();
        if (!s.name.empty()) out += " \"" + s.name + "\"";
        out += " frame=" + toString(s.frame());
        if (!s.transform().isIdentity()) out += " transformed";
        if (s.isHidden()) out += " hidden";
        if (s.opacity() != 1) out += " opacity=" + numberText(s.opacity());
        if (auto bg = s.backgroundColor()) out += " bg=" + toString(*bg);
        out += layerDumpDetails(s);
        out += s.dumpDetails();
        out += '\n';
    };
    if (layer.mask) {
        line(*layer.mask, "mask ", depth);
        out += dumpSublayers(*layer.mask, depth + 1);
    }
    for (const auto& s : layer.sublayers()) {
        line(*s, "", depth);
        out += dumpSublayers(*s, depth + 1);
    }
    return out;
}

}  // namespace velto::port::ui
