#pragma once
// The screen adapter: the game view's size in points and pixels, the content scale, the main
// canvas's size and the style the page gives it, and from these one scale and offset per axis
// (view pixel = canvas pixel x scale + offset). The player, the game view, the root view, the
// canvas element and script services set it; render contexts, the presenter, WebGL and the
// splash read it. It posts the view refit to the main-thread callback list.
#include <cstdint>
#include <functional>

namespace velto {

class NativeContext;

// One process-wide instance behind static functions; main thread only.
class ScreenAdapter {
public:
    // Refits the game view into the screen (the runtime context's adjustViewFrame), called
    // with the view's point width and height.
    using ViewRefit = std::function<void(int32_t width, int32_t height)>;

    // Every field of the canvas geometry back to its initial value, and the context (with its
    // refit) stored. The screen record is kept.
    static void reset(NativeContext* context, ViewRefit refit = {});
    static NativeContext* context();

    // The view's content scale and frame size in points: pixel sizes are the whole part of
    // scale x size, point sizes the pixel sizes divided back.
    static void setViewMetrics(double contentScale, double widthPoints, double heightPoints);

    static int32_t getWindowInnerWidth();
    static int32_t getWindowInnerHeight();
    static int32_t getViewPixelWidth();
    static int32_t getViewPixelHeight();

    static void setCanvasWidth(int32_t width);
    static void setCanvasHeight(int32_t height);
    // The main canvas's own size, for a screen that was told no style size: it becomes the
    // canvas and style size, as a browser shows an unstyled canvas at its own size. A size told
    // later (setCanvasWidth/Height) replaces it as if none had been taken.
    static void adoptCanvasSize(int32_t width, int32_t height);
    static int32_t getCanvasWidth();
    static int32_t getCanvasHeight();

    static void setStyleLeft(int32_t left);
    static void setStyleTop(int32_t top);
    // Negative sizes are stored as their absolute value.
    static void setStyleWidth(int32_t width);
    static void setStyleHeight(int32_t height);
    static float getStyleLeft();
    static float getStyleTop();
    static float getStyleWidth();
    static float getStyleHeight();
    // An axis-aligned transform (b and c 0) sets the style size from the canvas size and is
    // remembered; a rotation or skew stores nothing and posts one view refit.
    static void setStyleTransform(float a, float b, float c, float d, float tx, float ty);

    // The display list's canvas scale: the second and third values (the first is not used).
    static void setCanvasScale(float unused, float scaleX, float scaleY);
    static float getCanvasScaleX();
    static float getCanvasScaleY();

    static float getContentScale();
    static float getScaleX();
    static float getScaleY();
    static float getOffsetX();
    static float getOffsetY();
    // A rectangle in the main canvas's GL pixels (rows counted up from its bottom edge) as the
    // view's GL pixels, for viewports, scissor boxes and copies on the screen: scaled, and
    // placed where the style puts the canvas. The style's top counts down from the view's top
    // while GL counts up from its bottom, so the canvas's bottom edge is what places it in y.
    // Each value truncated toward zero.
    static void canvasRectToView(int32_t rect[4]);
    // Recomputes scale and offset; nothing until some value was set since the reset.
    static void update();

    // The physical screen, as the root view records it (outside the reset).
    static void setPhysicalScreenSize(float portraitWidth, float portraitHeight);
    static float getPhysicalScreenWidth();
    static float getPhysicalScreenHeight();
    static void setCutout(bool hasCutout, float inset);
    static bool hasCutout();
    static float getCutoutWidth();
    static float getCutoutHeight();

    // Float to int32, truncating toward zero; NaN gives 0 and values outside int32 the nearest
    // end, so that sizes computed from script numbers never overflow.
    static int32_t truncToInt(double value);

private:
    ScreenAdapter() = delete;
};

}  // namespace velto
