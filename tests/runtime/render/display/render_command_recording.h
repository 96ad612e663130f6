#pragma once
// Reads a renderer command buffer back as one readable line per command ("DrawTexture(7,4)",
// "SetBlendMode(1)", "UploadVertices(1,81)" ...), so tests state the structure a walk records
// as a list of lines. Floats print with %g; an unknown id prints as "Unknown(id)" and the
// reader moves one word on, as the replay does.
#include <string>
#include <vector>

#include "runtime/render/display/renderer/render_command_buffer.h"

namespace velto::test {

struct RecordingOptions {
    // Upload pairs and the frame's IndexSource are bookkeeping most cases do not care about.
    bool uploads = true;
};

std::vector<std::string> recordedCommands(const RenderCommandBuffer& buffer,
                                          RecordingOptions options = {});

// The lines joined by " " (for compact expectations and failure messages).
std::string joinCommands(const std::vector<std::string>& lines);

}  // namespace velto::test
