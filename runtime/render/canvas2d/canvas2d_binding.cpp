/*
 * Turns script calls on a 2D context object into calls on the native Canvas2DContext. Each js_
 * function finds the native behind its `this`, converts the arguments by position, makes the
 * native call and returns undefined, a number or a string. Simple calls come from one macro; those
 * whose conversion order or argument count matters are written out by hand. The table kFunctions
 * ties the script names to these functions and feeds the one BoundClass, which
 * registerCanvas2DClass declares on a target object and also hands to Canvas2DContext, so that new
 * contexts can wrap themselves.
 */
#include "runtime/render/canvas2d/canvas2d_binding.h"

#include <string>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/canvas2d/canvas2d_context.h"

namespace velto {

namespace {

JSValueRef undefined(JSContextRef ctx) { return JsUtil::makeUndefined(ctx); }

// Arguments by position under the short names of the rows below. Numbers and strings are read
// before byte views and natives: a number's valueOf is script and could detach a buffer.
struct Args : ScriptArgs {
    using ScriptArgs::ScriptArgs;
    float f(size_t i) const { return float32(i); }
    int32_t i(size_t i) const { return int32(i); }
    uint32_t u(size_t i) const { return uint32(i); }
    bool b(size_t i) const { return boolean(i); }
    std::string s(size_t i) const { return string(i); }
    BoundObject* native(size_t i) const { return boundNative(i); }
};

// An Image argument as the context draws it; false for anything that is no image.
bool imageOf(const Canvas2DContext* self, BoundObject* native, Canvas2DImage& out) {
    // The host and its callback are both tested before the call, so a host that supplies no image
    // lookup makes every argument count as no image. On false the callers pass a null source and
    // do not use `out`.
    const auto& host = self->host();
    return native && host && host->imageSource && host->imageSource(native, out);
}

// A canvas element argument as the context draws from it; false for anything else.
bool canvasOf(const Canvas2DContext* self, BoundObject* native, WebGLCanvasSource& out) {
    const auto& host = self->host();
    return native && host && host->webgl && host->webgl->canvasSource && host->webgl->canvasSource(native, out);
}

// Every function begins alike: no context behind `this`, nothing happens.
#define C2D_FUNCTION(name)                                                                       \
    JSValueRef js_##name(JSContextRef ctx, JSObjectRef, [[maybe_unused]] JSObjectRef thisObject, \
                         [[maybe_unused]] size_t argc, [[maybe_unused]] const JSValueRef argv[], \
                         JSValueRef*)
// A macro and not a function because it has to return from the function it is expanded in. It
// leaves two names behind, `self` and `a`, which the bodies below rely on.
#define C2D_SELF                                                   \
    Canvas2DContext* self = canvas2dContextOf(ctx, thisObject);    \
    if (!self) return undefined(ctx);                              \
    [[maybe_unused]] const Args a{ctx, argc, argv}
// The converted arguments stand directly in the call, and C++ leaves the order in which call
// arguments are evaluated open. Functions that need a fixed order, such as a string before numbers
// or numbers before a byte view, therefore use C2D_FUNCTION with locals.
#define C2D_VOID(name, call, ...)  \
    C2D_FUNCTION(name) {           \
        C2D_SELF;                  \
        self->call(__VA_ARGS__);   \
        return undefined(ctx);     \
    }

C2D_VOID(scale, scale, a.f(0), a.f(1))
C2D_VOID(rotate, rotate, a.f(0))
C2D_VOID(translate, translate, a.f(0), a.f(1))
C2D_VOID(transform, transform, a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5))
C2D_VOID(setTransform, setTransform, a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5))
C2D_VOID(save, save)
C2D_VOID(restore, restore)

// (source, dx, dy), (source, dx, dy, dw, dh) or (source, sx, sy, sw, sh, dx, dy, dw, dh); any
// other count draws nothing.
C2D_FUNCTION(nativeDrawImage) {
    C2D_SELF;
    const size_t n = a.count();
    if (n != 3 && n != 5 && n != 9) return undefined(ctx);
    // Eight slots suffice because the count was checked first: with n = 9 the loop fills v[0] to
    // v[7] from arguments 1 to 8, and with n = 3 only v[0] and v[1].
    float v[8];
    for (size_t k = 0; k + 1 < n; ++k) v[k] = a.f(k + 1);
    Canvas2DImage image;
    // The native is looked up after the numbers, since converting a number can run script. A null
    // source still goes to drawImage, which logs it and draws nothing.
    const Canvas2DImage* source = imageOf(self, a.native(0), image) ? &image : nullptr;
    if (n == 3)
        self->drawImage(source, v[0], v[1]);
    else if (n == 5)
        self->drawImage(source, v[0], v[1], v[2], v[3]);
    else
        self->drawImage(source, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return undefined(ctx);
}
C2D_FUNCTION(nativeDrawCanvas) {
    C2D_SELF;
    const size_t n = a.count();
    // Same counts and order as nativeDrawImage, with one difference in the outcome: drawFromCanvas
    // ignores a null source without logging.
    if (n != 3 && n != 5 && n != 9) return undefined(ctx);
    float v[8];
    for (size_t k = 0; k + 1 < n; ++k) v[k] = a.f(k + 1);
    WebGLCanvasSource canvas;
    const WebGLCanvasSource* source = canvasOf(self, a.native(0), canvas) ? &canvas : nullptr;
    if (n == 3)
        self->drawFromCanvas(source, v[0], v[1]);
    else if (n == 5)
        self->drawFromCanvas(source, v[0], v[1], v[2], v[3]);
    else
        self->drawFromCanvas(source, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return undefined(ctx);
}
C2D_VOID(nativeSetComposite, setCompositeOperation, uint32_t(a.i(0)))
C2D_VOID(nativeSetGlobalAlpha, setGlobalAlpha, a.f(0))

// A style: one argument is a packed 0xRRGGBBAA colour (the signed form of the same bits too),
// two are a gradient kind and its record; any other count changes nothing.
template <bool kFill>
JSValueRef setStyle(JSContextRef ctx, JSObjectRef thisObject, size_t argc, const JSValueRef argv[]) {
    // C2D_SELF works here too because the template's parameters carry the names the macro expects:
    // ctx, thisObject, argc and argv.
    C2D_SELF;
    if (a.count() == 1) {
        const uint32_t rgba = a.u(0);
        if (kFill)
            self->setFillColor(rgba);
        else
            self->setStrokeColor(rgba);
    } else if (a.count() == 2) {
        // The kind is converted before the view is taken; the other way round, a valueOf on the
        // kind could detach the buffer the view points into.
        const int32_t kind = a.i(0);
        const auto record = a.view<TypedArrayView>(1);
        const auto* bytes = static_cast<const uint8_t*>(record.data);
        // The setters copy the bytes, so the view need only last for this call. A null data
        // pointer is stored as an empty record.
        if (kFill)
            self->setFillGradient(kind, bytes, size_t(record.byteLength));
        else
            self->setStrokeGradient(kind, bytes, size_t(record.byteLength));
    }
    return undefined(ctx);
}
C2D_FUNCTION(nativeSetFillStyle) { return setStyle<true>(ctx, thisObject, argc, argv); }
C2D_VOID(nativeSetLineWidth, setLineWidth, a.f(0))
C2D_VOID(nativeSetLineCap, setLineCap, a.i(0))
C2D_FUNCTION(nativeSetStrokeStyle) { return setStyle<false>(ctx, thisObject, argc, argv); }
C2D_FUNCTION(nativeSetFontInfo) {
    C2D_SELF;
    // The size goes first because its conversion can run script, while turning a value into a
    // boolean cannot. The native call takes the size last all the same.
    const float size = a.f(0);
    self->setFontInfo(a.b(1), a.b(2), size);
    return undefined(ctx);
}
// The rectangle is read as integers here, while fillRect and rect take floats, so fractions of a
// pixel do not reach the native clearRect.
C2D_VOID(clearRect, clearRect, a.i(0), a.i(1), a.i(2), a.i(3))
C2D_VOID(beginPath, beginPath)
C2D_VOID(closePath, closePath)
C2D_VOID(clip, clip)
C2D_VOID(fill, fill)
C2D_VOID(fillRect, fillRect, a.f(0), a.f(1), a.f(2), a.f(3))
C2D_VOID(stroke, stroke)
C2D_VOID(rect, rect, a.f(0), a.f(1), a.f(2), a.f(3))
C2D_VOID(moveTo, moveTo, a.f(0), a.f(1))
C2D_VOID(lineTo, lineTo, a.f(0), a.f(1))
C2D_VOID(quadraticCurveTo, quadraticCurveTo, a.f(0), a.f(1), a.f(2), a.f(3))
C2D_VOID(bezierCurveTo, bezierCurveTo, a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5))
C2D_FUNCTION(nativeArc) {
    C2D_SELF;
    // Separate declarators are evaluated from left to right, which converts the five numbers in
    // argument order.
    const float x = a.f(0), y = a.f(1), r = a.f(2), start = a.f(3), end = a.f(4);
    self->arc(x, y, r, start, end, a.b(5));
    return undefined(ctx);
}
C2D_VOID(nativeSetFontPath, setFontPath, a.s(0))
C2D_FUNCTION(nativeGetTextWidth) {
    C2D_SELF;
    // With a native behind `this` the result is a number, 0 for empty text or an unusable font
    // size; without one it is undefined.
    return JsUtil::makeNumber(ctx, double(self->measureText(a.s(0))));
}
C2D_VOID(nativeSetTextBaseline, setTextBaseline, a.s(0))
C2D_VOID(nativeSetTextAlign, setTextAlign, a.s(0))
// (text, x, y); a maximum width after them is not read.
C2D_FUNCTION(strokeText) {
    C2D_SELF;
    // Locals fix the order: the text is converted first, then x, then y.
    const std::string text = a.s(0);
    const float x = a.f(1), y = a.f(2);
    self->strokeText(text, x, y);
    return undefined(ctx);
}
C2D_FUNCTION(fillText) {
    C2D_SELF;
    const std::string text = a.s(0);
    const float x = a.f(1), y = a.f(2);
    self->fillText(text, x, y);
    return undefined(ctx);
}
C2D_FUNCTION(nativeGetImageData) {
    C2D_SELF;
    const int32_t x = a.i(0), y = a.i(1), w = a.i(2), h = a.i(3);
    // The view is taken last, after the four integer conversions. The pixels are written straight
    // into the script's array, and getImageData leaves it untouched when it is shorter than w * h
    // * 4 bytes.
    const auto out = a.view<Uint8ArrayView>(4);
    self->getImageData(x, y, w, h, static_cast<uint8_t*>(out.data), size_t(out.byteLength));
    return undefined(ctx);
}
C2D_FUNCTION(nativePutImageData) {
    C2D_SELF;
    // Argument 0, the byte source, is deliberately read after arguments 1 to 8, so no conversion
    // runs between taking the pointer and using it.
    const int32_t w = a.i(1), h = a.i(2), dx = a.i(3), dy = a.i(4);
    const int32_t dirtyX = a.i(5), dirtyY = a.i(6), dirtyW = a.i(7), dirtyH = a.i(8);
    const auto data = a.view<TypedArrayView>(0);
    self->putImageData(static_cast<const uint8_t*>(data.data), size_t(data.byteLength), w, h, dx, dy, dirtyX,
                       dirtyY, dirtyW, dirtyH);
    return undefined(ctx);
}
C2D_FUNCTION(toTempFilePathSync) {
    C2D_SELF;
    const int32_t x = a.i(0), y = a.i(1), w = a.i(2), h = a.i(3), destW = a.i(4), destH = a.i(5);
    const bool jpeg = a.b(6);
    const float quality = a.f(7);
    // An empty string tells the script that no file was written.
    return makeJsStringFromStd(ctx, self->toTempFilePath(x, y, w, h, destW, destH, jpeg, quality));
}

// The row's name is both the property scripts see and the suffix of the js_ function, so renaming
// one renames the other.
#define C2D_ROW(name) {#name, js_##name, kJSPropertyAttributeNone}

// JavaScriptCore takes this array without a length and stops at the row with the null name, which
// must stay last.
const JSStaticFunction kFunctions[] = {
    C2D_ROW(scale), C2D_ROW(rotate), C2D_ROW(translate), C2D_ROW(transform), C2D_ROW(setTransform),
    C2D_ROW(save), C2D_ROW(restore), C2D_ROW(nativeDrawImage), C2D_ROW(nativeDrawCanvas),
    C2D_ROW(nativeSetComposite), C2D_ROW(nativeSetGlobalAlpha), C2D_ROW(nativeSetFillStyle),
    C2D_ROW(nativeSetLineWidth), C2D_ROW(nativeSetLineCap), C2D_ROW(nativeSetStrokeStyle),
    C2D_ROW(nativeSetFontInfo), C2D_ROW(clearRect), C2D_ROW(beginPath), C2D_ROW(closePath), C2D_ROW(clip),
    C2D_ROW(fill), C2D_ROW(fillRect), C2D_ROW(stroke), C2D_ROW(rect), C2D_ROW(moveTo), C2D_ROW(lineTo),
    C2D_ROW(quadraticCurveTo), C2D_ROW(bezierCurveTo), C2D_ROW(nativeArc), C2D_ROW(nativeSetFontPath),
    C2D_ROW(nativeGetTextWidth), C2D_ROW(nativeSetTextBaseline), C2D_ROW(nativeSetTextAlign),
    C2D_ROW(strokeText), C2D_ROW(fillText), C2D_ROW(nativeGetImageData), C2D_ROW(nativePutImageData),
    C2D_ROW(toTempFilePathSync),
    {nullptr, nullptr, 0},
};
// Adding or removing a row means changing this count as well: 38 rows plus the end row make 39.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == 39, "38 functions and the end row");

// A plain function with the signature of Canvas2DContext::jsClass, which stores its address.
JSClassRef classRef() { return canvasRenderingContext2DClass().get(); }

}  // namespace

BoundClass& canvasRenderingContext2DClass() {
    static BoundClass cls({"CanvasRenderingContext2D", nullptr, nullptr, kFunctions, nullptr});
    return cls;
}

Canvas2DContext* canvas2dContextOf(JSContextRef ctx, JSValueRef value) {
    return canvasRenderingContext2DClass().thisNative<Canvas2DContext>(ctx, value);
}

void registerCanvas2DClass(JSContextRef ctx, JSObjectRef target) {
    // Until this is set, createJsObject gives a context no script object, so registration has to
    // come before the first context is wrapped.
    Canvas2DContext::jsClass = classRef;
    canvasRenderingContext2DClass().declare(ctx, target);
}

}  // namespace velto
