/*
 * Turns a recorded command buffer into text by looking up each command id in a table of names and
 * argument letters. The table entry drives both the printing and the step to the next command, so
 * a wrong letter count would make argument words be read as ids. The walk ends at the buffer's
 * write position, or earlier at a command whose arguments would run past it. The resulting lines
 * can then be joined into one string for compact comparison.
 */
#include "tests/runtime/render/display/render_command_recording.h"

#include <cstdio>

namespace velto::test {

namespace {

// The length of args doubles as the command's payload size in words, so it has to match what the
// buffer stores after that id.
struct Shape {
    const char* name;
    const char* args;  // one letter per argument: u unsigned, f float
};

const Shape* shapeOf(uint32_t id) {
    static const Shape kClear{"Clear", "uu"}, kDraw{"DrawTexture", "uuu"},
        kBlend{"SetBlendMode", "u"}, kActivate{"ActivateBuffer", "uff"},
        kResize{"ResizeBuffer", "uff"}, kScissor{"EnableScissor", "ffff"},
        kNoScissor{"DisableScissor", ""}, kStencil{"EnableStencil", ""},
        kNoStencil{"DisableStencil", ""}, kPush{"PushMask", "u"}, kPop{"PopMask", "u"},
        kClearBuffers{"ClearBuffers", "uuu"}, kUploadV{"UploadVertices", "uu"},
        kDrawBuffer{"DrawBuffer", "uu"}, kDrawTF{"DrawTextureFiltered", "uuuu"},
        kDrawBF{"DrawBufferFiltered", "uuu"}, kText{"DrawText", "uu"},
        kGraphics{"DrawGraphics", "uu"}, kTextF{"DrawTextFiltered", "uuu"},
        kGraphicsF{"DrawGraphicsFiltered", "uuu"}, kIndexSource{"IndexSource", "u"},
        kUploadI{"UploadIndices", "uu"}, kSmoothing{"SetSmoothing", "uu"};
    switch (id) {
        case kRcClear: return &kClear;
        case kRcDrawTexture: return &kDraw;
        case kRcSetBlendMode: return &kBlend;
        case kRcActivateBuffer: return &kActivate;
        case kRcResizeBuffer: return &kResize;
        case kRcEnableScissor: return &kScissor;
        case kRcDisableScissor: return &kNoScissor;
        case kRcEnableStencil: return &kStencil;
        case kRcDisableStencil: return &kNoStencil;
        case kRcPushMask: return &kPush;
        case kRcPopMask: return &kPop;
        case kRcClearBuffers: return &kClearBuffers;
        case kRcUploadVertices: return &kUploadV;
        case kRcDrawBuffer: return &kDrawBuffer;
        case kRcDrawTextureFiltered: return &kDrawTF;
        case kRcDrawBufferFiltered: return &kDrawBF;
        case kRcDrawText: return &kText;
        case kRcDrawGraphics: return &kGraphics;
        case kRcDrawTextFiltered: return &kTextF;
        case kRcDrawGraphicsFiltered: return &kGraphicsF;
        case kRcIndexSource: return &kIndexSource;
        case kRcUploadIndices: return &kUploadI;
        case kRcSetSmoothing: return &kSmoothing;
        default: return nullptr;
    }
}

}  // namespace

std::vector<std::string> recordedCommands(const RenderCommandBuffer& buffer,
                                          RecordingOptions options) {
    std::vector<std::string> lines;
    const uint32_t* w = buffer.words();
    const int32_t length = buffer.writePosition();
    // Word 0 is never read as a command; the first id is at word 1.
    int32_t p = 1;
    while (p < length) {
        const uint32_t id = w[p];
        const Shape* shape = shapeOf(id);
        if (!shape) {
            lines.push_back("Unknown(" + std::to_string(id) + ")");
            ++p;
            continue;
        }
        // One word for the id plus one per letter: "uff" gives 4, so the next id sits at p + 4.
        const int32_t n = 1 + int32_t(std::string(shape->args).size());
        // With length 5 and p at 3, a two-argument command would need words 3 to 5. Since 3 + 3 >
        // 5 it is reported as truncated, and the walk stops before reading past the write
        // position.
        if (p + n > length) {
            lines.push_back(std::string(shape->name) + "(truncated)");
            break;
        }
        // Hidden commands lose only their line; p still moves over their words below, so the
        // following id is found.
        const bool bookkeeping = id == kRcUploadVertices || id == kRcUploadIndices ||
                                 id == kRcIndexSource;
        if (options.uploads || !bookkeeping) {
            std::string line = shape->name;
            // Clear's two words are constant filler.
            if (*shape->args && id != kRcClear) {
                line += "(";
                for (int32_t k = 1; k < n; ++k) {
                    if (k > 1) line += ",";
                    char text[32];
                    if (shape->args[k - 1] == 'f')
                        std::snprintf(text, sizeof text, "%g", double(wordFloat(w[p + k])));
                    else
                        std::snprintf(text, sizeof text, "%u", w[p + k]);
                    line += text;
                }
                line += ")";
            }
            lines.push_back(std::move(line));
        }
        p += n;
    }
    return lines;
}

std::string joinCommands(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        // The separator goes in only once there is text, so the result has no leading space.
        if (!out.empty()) out += " ";
        out += line;
    }
    return out;
}

}  // namespace velto::test
