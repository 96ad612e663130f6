#pragma once
// The GLBatch command stream's vocabulary: every command id and its word layout, shared by the
// decoder (glbatch.cpp) and checked against the page adapter's writer (glbatch.js). A command is
// its id word followed by its argument words, with no length prefix and no padding, so the
// decoder must know each length: kCommandWords gives the fixed words of an id (id word
// included), 0 for an id that has no command. Argument kinds per word, in order:
//   I  integer word (two's complement; a signed parameter reads it as int32)
//   F  IEEE-754 single float (NaN decodes to 0, as the direct bindings convert a missing float)
//   O  batch-object id (1-based, 0 none)      C  context id (1-based)
//   M  image id in the image system           L  uniform location (0xFFFFFFFF = none: no call)
//   B  flag (test noted per command)          S  NUL-terminated UTF-8 string, always the last
//                                               argument, floor(bytes/4) + 1 words
// Calls nothing; included by the decoder, its tests, the fuzzer and the bench.
#include <cstdint>

namespace velto::glbatch {

// The writer's buffer: 80,000 words viewed as Uint32, Float32 and Uint8 over one ArrayBuffer.
inline constexpr uint32_t kBufferWords = 80000;

// A uniform location the writer emits for a null location object: the decoder makes no call.
inline constexpr uint32_t kNoLocation = 0xFFFFFFFFu;

enum Command : uint32_t {
    // WebGL (the selected WebGL context). Layout after the id word.
    kActiveTexture = 1,            // I texture
    kAttachShader = 2,             // O program, O shader
    kBindBuffer = 3,               // I target, O buffer or 0
    kBindFramebuffer = 4,          // I target, O framebuffer or 0
    kBindRenderbuffer = 5,         // I target, O renderbuffer or 0
    kBindTexture = 6,              // I target, O texture or 0
    kBlendColor = 7,               // F r, F g, F b, F a
    kBlendEquation = 8,            // I mode
    kBlendEquationSeparate = 9,    // I modeRGB, I modeAlpha
    kBlendFunc = 10,               // I sfactor, I dfactor
    kBlendFuncSeparate = 11,       // I srcRGB, I dstRGB, I srcAlpha, I dstAlpha
    kClear = 12,                   // I mask
    kClearColor = 13,              // F r, F g, F b, F a
    kClearDepth = 14,              // F depth
    kClearStencil = 15,            // I s (signed)
    kColorMask = 16,               // B r, B g, B b, B a (each non-zero = true)
    kCompileShader = 17,           // O shader
    kCopyTexImage2D = 18,          // I target, I level, I internalformat, I x, I y, I w, I h, I border
    kCopyTexSubImage2D = 19,       // I target, I level, I xoff, I yoff, I x, I y, I w, I h
    kCullFace = 20,                // I mode
    kDeleteBuffer = 21,            // O buffer
    kDeleteFramebuffer = 22,       // O framebuffer
    kDeleteProgram = 23,           // O program
    kDeleteRenderbuffer = 24,      // O renderbuffer
    kDeleteShader = 25,            // O shader
    kDeleteTexture = 26,           // O texture
    kDepthFunc = 27,               // I func
    kDepthMask = 28,               // B flag (low byte)
    kDepthRange = 29,              // F zNear, F zFar
    kDetachShader = 30,            // O program, O shader
    kDisable = 31,                 // I cap
    kDisableVertexAttribArray = 32,  // I index
    kDrawArrays = 33,              // I mode, I first (signed), I count (signed)
    kDrawElements = 34,            // I mode, I count (signed), I type, I offset (signed)
    kEnable = 35,                  // I cap
    kEnableVertexAttribArray = 36,   // I index
    // 37 (finish) and 38 (flush) have no command: the writer flushes and calls them directly.
    kFramebufferRenderbuffer = 39,   // I target, I attachment, I rbtarget, O renderbuffer
    kFramebufferTexture2D = 40,    // I target, I attachment, I textarget, O texture, I level
    kFrontFace = 41,               // I mode
    kGenerateMipmap = 42,          // I target
    kHint = 43,                    // I target, I mode
    kLineWidth = 44,               // F width
    kLinkProgram = 45,             // O program
    kPixelStorei = 46,             // I pname, I param (signed)
    kPolygonOffset = 47,           // F factor, F units
    kRenderbufferStorage = 48,     // I target, I internalformat, I width, I height
    kSampleCoverage = 49,          // F value, B invert (low byte)
    kScissor = 50,                 // I x, I y, I width, I height (signed)
    kStencilFunc = 51,             // I func, I ref (signed), I mask
    kStencilFuncSeparate = 52,     // I face, I func, I ref (signed), I mask
    kStencilMask = 53,             // I mask
    kStencilMaskSeparate = 54,     // I face, I mask
    kStencilOp = 55,               // I fail, I zfail, I zpass
    kStencilOpSeparate = 56,       // I face, I fail, I zfail, I zpass
    kTexParameterf = 57,           // I target, I pname, F param
    kTexParameteri = 58,           // I target, I pname, I param (signed)
    kUniform1f = 59,               // L location, F x
    kUniform1fv = 60,              // L location, F x
    kUniform1i = 61,               // L location, I x
    kUniform1iv = 62,              // L location, I x
    kUniform2f = 63,               // L location, F x, F y
    kUniform2fv = 64,              // L location, F x, F y
    kUniform2i = 65,               // L location, I x, I y
    kUniform2iv = 66,              // L location, I x, I y
    kUniform3f = 67,               // L location, F x, F y, F z
    kUniform3fv = 68,              // L location, F x, F y, F z
    kUniform3i = 69,               // L location, I x, I y, I z
    kUniform3iv = 70,              // L location, I x, I y, I z
    kUniform4f = 71,               // L location, F x, F y, F z, F w
    kUniform4fv = 72,              // L location, F x, F y, F z, F w
    kUniform4i = 73,               // L location, I x, I y, I z, I w
    kUniform4iv = 74,              // L location, I x, I y, I z, I w
    kUniformMatrix2fv = 75,        // L location, B transpose (low byte), F x 4
    kUniformMatrix3fv = 76,        // L location, B transpose (low byte), F x 9
    kUniformMatrix4fv = 77,        // L location, B transpose (low byte), F x 16
    kUseProgram = 78,              // O program
    kValidateProgram = 79,         // O program
    kVertexAttrib1f = 80,          // I index, F x
    kVertexAttrib1fv = 81,         // I index, F x
    kVertexAttrib2f = 82,          // I index, F x, F y
    kVertexAttrib2fv = 83,         // I index, F x, F y
    kVertexAttrib3f = 84,          // I index, F x, F y, F z
    kVertexAttrib3fv = 85,         // I index, F x, F y, F z
    kVertexAttrib4f = 86,          // I index, F x, F y, F z, F w
    kVertexAttrib4fv = 87,         // I index, F x, F y, F z, F w
    kVertexAttribPointer = 88,     // I index, I size (signed), I type, B normalized (low byte),
                                   // I stride (signed), I offset (signed)
    kViewport = 89,                // I x, I y, I width, I height (signed)
    kCreateBuffer = 90,            // O object
    kCreateFramebuffer = 91,       // O object
    kCreateProgram = 92,           // O object
    kCreateRenderbuffer = 93,      // O object
    kCreateShader = 94,            // O object, I shader type
    kCreateTexture = 95,           // O object
    kTexImage2DImage = 96,         // I target, I level, I internalformat, I format, I type, M image
    kTexSubImage2DImage = 97,      // I target, I level, I xoff, I yoff, I format, I type, M image
    kBindAttribLocation = 98,      // O program, I index, S name

    // Canvas 2D (the selected 2D context).
    kRotate = 3001,                // F angle
    kScale = 3002,                 // F x, F y
    kTranslate = 3003,             // F x, F y
    kTransform = 3004,             // F a, F b, F c, F d, F e, F f
    kSetTransform = 3005,          // F a, F b, F c, F d, F e, F f
    kSave = 3006,                  //
    kRestore = 3007,               //
    kCopyTexImage2DToCurrentTexture2D = 3009,     // I, I, I (skipped)
    kCopyTexSubImage2DToCurrentTexture2D = 3010,  // I, I, I, I (skipped)
    kBeginPath = 3011,             //
    kClosePath = 3012,             //
    kMoveTo = 3013,                // F x, F y
    kLineTo = 3014,                // F x, F y
    kFill = 3015,                  //
    kStroke = 3017,                //
    kBezierCurveTo = 3018,         // F cp1x, F cp1y, F cp2x, F cp2y, F x, F y
    kQuadraticCurveTo = 3019,      // F cpx, F cpy, F x, F y
    kArc = 3020,                   // F x, F y, F r, F start, F end, B anticlockwise (== 1)
    kSetFontPath = 3022,           // S font name or path
    kSetTextBaseline = 3024,       // S baseline name
    kSetTextAlign = 3025,          // S alignment name
    kDrawImage = 3027,             // I n, M image, F x (n - 1); 2 + n words; n of 3, 5, 9 draws
    kSetGlobalAlpha = 3028,        // F alpha
    kSetFillColor = 3029,          // I 0xRRGGBBAA
    kSetLineWidth = 3030,          // F width (a float, so fractional widths survive)
    kSetLineCap = 3031,            // I code (1 round, 2 square, other butt)
    kSetStrokeColor = 3032,        // I 0xRRGGBBAA
    kSetFontInfo = 3033,           // F size, B bold (== 1), B italic (== 1)
    kClearRect = 3034,             // I x, I y, I width, I height (signed)
    kClip = 3035,                  //
    kFillRect = 3036,              // F x, F y, F w, F h
    kRect = 3037,                  // F x, F y, F w, F h
    kStrokeText = 3038,            // F x, F y, S text
    kFillText = 3039,              // F x, F y, S text
    kSetCanvasWidth2D = 3041,      // I width
    kSetCanvasHeight2D = 3042,     // I height

    // Control.
    kSelectContext = 4001,         // C context
    kCopyTexImage2DToCurrentTexture = 4002,  // I, I, I (skipped)
    kDrawToDrawingBuffer = 4003,   //
    kSetCanvasWidth = 4004,        // I width
    kSetCanvasHeight = 4005,       // I height
};

// Fixed words by id (tables at namespace scope: a table local to commandWords would be copied
// onto the stack at every call, once a command).
inline constexpr uint8_t kWebGLCommandWords[99] = {
    0,
    2, 3, 3, 3, 3, 3, 5, 2, 3, 3,   // 1-10
    5, 2, 5, 2, 2, 5, 2, 9, 9, 2,   // 11-20
    2, 2, 2, 2, 2, 2, 2, 2, 3, 3,   // 21-30
    2, 2, 4, 5, 2, 2, 0, 0, 5, 6,   // 31-40
    2, 2, 3, 2, 2, 3, 3, 5, 3, 5,   // 41-50
    4, 5, 2, 3, 4, 5, 4, 4, 3, 3,   // 51-60
    3, 3, 4, 4, 4, 4, 5, 5, 5, 5,   // 61-70
    6, 6, 6, 6, 7, 12, 19, 2, 2, 3,  // 71-80
    3, 4, 4, 5, 5, 6, 6, 7, 5, 2,   // 81-90
    2, 2, 2, 3, 2, 7, 8, 3,         // 91-98
};
inline constexpr uint8_t kCanvasCommandWords[42] = {
    2, 3, 3, 7, 7, 1, 1, 0, 4, 5,   // 3001-3010
    1, 1, 3, 3, 1, 0, 1, 7, 5, 7,   // 3011-3020
    0, 1, 0, 1, 1, 0, 2, 2, 2, 2,   // 3021-3030
    2, 2, 4, 5, 1, 5, 5, 3, 3, 0,   // 3031-3040
    2, 2,                           // 3041-3042
};

// Fixed words of a command (id word included), 0 for an id without a command. String commands
// (98, 3022, 3024, 3025, 3038, 3039) give their words before the string; 3027 gives its 2 words
// before the n - 1 values.
constexpr uint32_t commandWords(uint32_t id) {
    if (id >= 1 && id <= 98) {
        return kWebGLCommandWords[id];
    }
    if (id >= 3001 && id <= 3042) {
        return kCanvasCommandWords[id - 3001];
    }
    switch (id) {
        case kSelectContext: return 2;
        case kCopyTexImage2DToCurrentTexture: return 4;
        case kDrawToDrawingBuffer: return 1;
        case kSetCanvasWidth: return 2;
        case kSetCanvasHeight: return 2;
        default: return 0;
    }
}

// Commands whose last argument is a NUL-terminated string.
constexpr bool hasString(uint32_t id) {
    return id == kBindAttribLocation || id == kSetFontPath || id == kSetTextBaseline ||
           id == kSetTextAlign || id == kStrokeText || id == kFillText;
}

static_assert(commandWords(kUniformMatrix4fv) == 19);
static_assert(commandWords(kBindAttribLocation) == 3);
static_assert(commandWords(37) == 0 && commandWords(38) == 0);
static_assert(commandWords(kFillText) == 3 && commandWords(3040) == 0);
static_assert(commandWords(kSetCanvasHeight2D) == 2 && commandWords(kArc) == 7);
static_assert(commandWords(kCopyTexSubImage2DToCurrentTexture2D) == 5);

}  // namespace velto::glbatch
