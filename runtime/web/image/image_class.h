#pragma once
// The script side of images: the bound class "Image" (loadByBase64, loadByPath, dispose, width,
// height, isCompressed, imageId) whose loads probe on a worker and fire "onload" / "onerror" in
// a later frame, and the velto_native rows toDataUrl and saveToFile. The script engine calls the
// registrar when it starts and the function table calls the rows; they call Image, image_codec,
// the async task pool and the main run loop.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>

namespace velto {

class BoundClass;
class BoundObject;
class WebGLImageSource;

// The class "Image", created once per process.
BoundClass& imageClass();
// Sets target.Image to the class's constructor.
void registerImageClass(JSContextRef ctx, JSObjectRef target);
// The registrar of ScriptService::ImageClasses: Image, then the 2D context class.
void registerImageClasses(JSContextRef ctx, JSObjectRef target);

// The image behind a script's Image native, as WebGL's texture uploads take it (the product's
// services table gives it to the WebGL host as imageSource); null for any other native.
WebGLImageSource* imageSourceOf(BoundObject* native);

// velto_native rows, with the engine's callback signature.
struct ImageRows {
    // toDataUrl(pixels, width, height): the RGBA pixels as a PNG data URL; "" when the view is
    // missing, the size is refused or the view holds fewer than width x height x 4 bytes.
    static JSValueRef toDataUrl(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                const JSValueRef argv[], JSValueRef*);
    // saveToFile(name, dataUrl): the data URL's image to the photo album; undefined.
    static JSValueRef saveToFile(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                 const JSValueRef argv[], JSValueRef*);
};

}  // namespace velto
