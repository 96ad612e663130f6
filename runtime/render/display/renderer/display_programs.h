#pragma once
// The display renderer's shader programs: the table of seven built-in programs that share one
// vertex shader, and the cache that compiles each distinct pair of sources once (custom filters
// with equal sources share a program). Every GL call goes through the renderer's WebGLContext.
// Main thread only.
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto {

class WebGLContext;
class WebGLProgram;
class WebGLShader;

enum DisplayProgramIndex : int32_t {
    kProgramTexture = 0,
    kProgramColorTransform = 1,
    kProgramBlur = 2,
    kProgramGlow = 3,
    kProgramEtcAlpha = 4,
    kProgramColorTransformEtcAlpha = 5,
    kProgramPrimitive = 6,
    kProgramCount = 7,
};

struct ShaderProgramSource {
    const char* name;
    const char* vertex;
    const char* fragment;
};
// The seven built-in programs, by index.
const ShaderProgramSource& shaderProgramSource(int32_t index);

// h = h·131 + byte (signed), 32-bit.
uint32_t sourceHash(const std::string& text);

struct ShaderUniform {
    std::string name;
    GLenum type = 0;
    GLint size = 0;
    GLint location = -1;
    std::vector<float> staging;  // also used for integer uploads (bit for bit)
};

struct ShaderAttribute {
    std::string name;
    GLint location = -1;
};

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // The uniform of that exact name, or null.
    ShaderUniform* uniform(const std::string& name);

    std::string name;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderAttribute> attributes;
    std::string vertexSource, fragmentSource;
    uint32_t vertexHash = 0, fragmentHash = 0;
    WebGLShader* vertexShader = nullptr;    // reference held
    WebGLShader* fragmentShader = nullptr;  // reference held
    WebGLProgram* program = nullptr;        // reference held
    WebGLContext* gl = nullptr;
    bool linked = false;
};

class ProgramCache {
public:
    explicit ProgramCache(WebGLContext* gl) : gl_(gl) {}
    // Deletes each program's shaders and program object.
    ~ProgramCache();
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;

    // The program built from these sources (built now when no equal pair was built before). A
    // compile or link failure is logged and the program kept (it draws nothing).
    ShaderProgram* getOrCreate(const std::string& name, const std::string& vertexSource,
                               const std::string& fragmentSource);
    // A built-in program, built on first use; null for an index outside the table.
    ShaderProgram* byIndex(int32_t index);
    size_t programCount() const { return programs_.size(); }

private:
    WebGLContext* gl_;
    std::vector<std::unique_ptr<ShaderProgram>> programs_;
    ShaderProgram* builtin_[kProgramCount] = {};
};

}  // namespace velto
