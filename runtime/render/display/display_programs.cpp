/*
 * Answers shader lookups and hashes source text: shaderProgramSource gives one shared record of
 * empty strings for every index, and both ProgramCache lookups give null, which callers must
 * accept.
 */
#include "runtime/render/display/display_programs.h"

namespace velto {

const ShaderProgramSource& shaderProgramSource(int32_t index) {
    static const ShaderProgramSource none{"", "", ""};
    return none;
}
// Base-131 hash that wraps modulo 2^32: "ab" gives 97 * 131 + 98 = 12805. The int8_t cast
// sign-extends bytes above 127 alike on platforms with signed or unsigned char.
uint32_t sourceHash(const std::string& text) {
    uint32_t h = 0;
    for (char c : text) h = h * 131u + uint32_t(int32_t(int8_t(c)));
    return h;
}
ShaderProgram::~ShaderProgram() = default;
// Linear search by exact name; null when no uniform matches.
ShaderUniform* ShaderProgram::uniform(const std::string& n) {
    for (auto& u : uniforms)
        if (u.name == n) return &u;
    return nullptr;
}
ProgramCache::~ProgramCache() = default;
ShaderProgram* ProgramCache::getOrCreate(const std::string&, const std::string&, const std::string&) {
    return nullptr;
}
ShaderProgram* ProgramCache::byIndex(int32_t) { return nullptr; }

}  // namespace velto
