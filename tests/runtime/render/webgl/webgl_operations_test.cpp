// WebGL operations: the checks and their log lines (no GL call, no GL error; sizes GL cannot take
// give INVALID_VALUE), what deletion and the objects' end free, binding slots, uniforms and
// attributes, and getParameter against glGet.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/runtime/render/webgl/webgl_fixture.h"

namespace velto::test {
namespace {

using WebGLOperationsTest = WebGLTest;

// The test walks a table of calls that must each be refused. Every case is checked in four ways:
// its own log line, the total number of error lines, GL's own error flag, and the error the script
// reads back.
TEST_F(WebGLOperationsTest, FailedChecksLogOneLineAndLeaveGLUntouched) {
    WebGLContext* gl = makeContext();
    WebGLProgram* program = gl->createProgram();
    // Two shaders of the same kind: fragmentA takes the program's fragment slot, so attaching
    // fragmentB is refused, and detaching it is refused too because it was never attached.
    WebGLShader* fragmentA = gl->createShader(GL_FRAGMENT_SHADER);
    WebGLShader* fragmentB = gl->createShader(GL_FRAGMENT_SHADER);
    gl->attachShader(program, fragmentA);
    WebGLTexture* badName = WebGLTexture::wrap(nullptr, 0x80000001u);
    WebGLBuffer* small = gl->createBuffer();
    // Draws are checked with a program in use (without one they are refused first).
    ColorProgram color = makeColorProgram(gl);
    gl->useProgram(color.program);
    struct Case {
        const char* line;
        std::function<void()> call;
        GLenum glError = GL_NO_ERROR;  // only the shader slots' calls still reach GL
        GLenum recorded = GL_NO_ERROR;  // what the script's getError then gives first
    };
    // The cases share state and must run in this order. bufferSubData leaves small, 8 bytes long,
    // bound as the array buffer, which the oversized bufferData then addresses. The first
    // drawElements needs the element slot still empty, the second fills it with small, and the
    // vertexAttribPointer case deletes small to empty the array slot. Moving a case can make
    // another one fail with a different line.
    const Case cases[] = {
        {"WebGL.bindTexture: Error(GL_INVALID_VALUE): texture id inValid",
         [&] { gl->bindTexture(GL_TEXTURE_2D, badName); }},
        {"WebGL.renderbufferStorage: Error(GL_INVALID_ENUM): invalid internalformat",
         [&] { gl->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA, 4, 4); }, GL_NO_ERROR, GL_INVALID_ENUM},
        {"attachShader attachShader error", [&] { gl->attachShader(program, fragmentB); },
         GL_INVALID_OPERATION},
        {"detachShader detachShader error", [&] { gl->detachShader(program, fragmentB); },
         GL_INVALID_OPERATION},
        {"WebGL.texImage2D: Error(GL_INVALID_VALUE): format or type invalid",
         [&] {
             // Four bytes are enough for one RGBA pixel, so the length cannot be the cause of the
             // refusal; it is the depth format paired with an RGBA internal format.
             const uint8_t px[4] = {};
             gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_DEPTH_COMPONENT,
                            GL_UNSIGNED_BYTE, px, 4);
         }},
        {"WebGL.texSubImage2D: Error(GL_INVALID_VALUE): no image data",
         [&] {
             // texSubImage2D has several forms, and the cast picks the one that takes an image
             // source, so that the null image is what gets checked.
             gl->texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                               static_cast<WebGLImageSource*>(nullptr));
         }},
        {"WebGL.bufferSubData: Error(GL_INVALID_VALUE): offset or size out of range",
         [&] {
             gl->bindBuffer(GL_ARRAY_BUFFER, small);
             // The int64_t argument selects the form that takes a size and no data. The write
             // below then covers bytes 4 to 12 of an 8-byte buffer: the offset and the size are
             // each in range, but their sum is not.
             gl->bufferData(GL_ARRAY_BUFFER, int64_t(8), GL_STATIC_DRAW);
             const uint8_t bytes[8] = {};
             gl->bufferSubData(GL_ARRAY_BUFFER, 4, bytes, 8);
         }, GL_NO_ERROR, GL_INVALID_VALUE},
        {"WebGL.bufferData: Error(GL_INVALID_VALUE): size out of range",
         [&] { gl->bufferData(GL_ARRAY_BUFFER, ScriptValue::number(1e12), GL_STATIC_DRAW); }, GL_NO_ERROR,
         GL_INVALID_VALUE},
        {"WebGL.drawElements: Error(GL_INVALID_OPERATION): no element array buffer bound",
         [&] { gl->drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0); }, GL_NO_ERROR, GL_INVALID_OPERATION},
        {"WebGL.drawElements: Error(GL_INVALID_OPERATION): indices out of buffer range",
         [&] {
             gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, small);
             gl->drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0);  // 12 bytes of 8
         }, GL_NO_ERROR, GL_INVALID_OPERATION},
        {"WebGL.vertexAttribPointer: Error(GL_INVALID_OPERATION): no array buffer bound",
         [&] {
             // Binding null would not empty the array buffer slot, since bindBuffer keeps the
             // previous buffer then. Deleting the bound buffer does empty it, and that gives this
             // case its missing buffer.
             gl->deleteBuffer(small);
             gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
         }, GL_NO_ERROR, GL_INVALID_OPERATION},
        {"WebGL.drawArrays: Error(GL_INVALID_OPERATION): enabled attribute without a buffer",
         [&] {
             // Attribute 1 was never given a pointer, so enabling it alone is enough to have the
             // draw refused. It is disabled again so that the case leaves no enabled attribute
             // behind.
             gl->enableVertexAttribArray(1);
             gl->drawArrays(GL_TRIANGLES, 0, 3);
             gl->disableVertexAttribArray(1);
         }, GL_NO_ERROR, GL_INVALID_OPERATION},
    };
    // The counter is static and runs on from earlier draws, so the test compares it with this
    // starting value rather than with zero.
    const uint32_t draws = GLState::drawCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        c.call();
        EXPECT_EQ(countLines(log, c.line), 1u);
        // None of the expected texts contains ERROR in capitals, so this is a separate count: a
        // second error line with some other text would also fail the case.
        EXPECT_EQ(countLines(log, "ERROR"), 1u);
        // GL's own flag is read first, and reading clears it. What gl->getError gives next can
        // therefore come only from a refusal the context recorded itself, which is why the two
        // shader cases expect an error here and none from the script's side.
        EXPECT_EQ(glGetError(), c.glError);
        // A refusal of our own is kept for the script's getError, once.
        EXPECT_EQ(gl->getError(), c.recorded);
        EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(GLState::drawCalls(), draws);  // no refused draw reached GL
    // The refused texture never reached the shadow.
    EXPECT_EQ(GLStateRecord::boundTexture(0, GL_TEXTURE_2D), 0u);
    // Deleting small took its GL name but not the test's reference, so it is dropped here like the
    // others.
    for (BoundObject* o : std::initializer_list<BoundObject*>{program, fragmentA, fragmentB,
                                                             small})
        o->dropRef();
    color.release();
    // The wrapped name was never made by GL. Setting it to 0 before the last reference goes leaves
    // the object no name to free at its end.
    badName->setName(0);
    badName->dropRef();
}

// A draw reads only vertices inside the buffers of the attributes its program consumes: the
// colour program's quad holds six 2D vertices, so any vertex past the sixth is refused before
// GL (a count of 1.7 billion would otherwise keep the rasteriser busy for minutes), while an
// enabled attribute the program does not read may have any buffer. No program: no draw.
TEST_F(WebGLOperationsTest, DrawsReadOnlyVerticesInsideTheConsumedBuffers) {
    WebGLContext* gl = makeContext();
    ColorProgram p = makeColorProgram(gl);
    gl->useProgram(p.program);
    gl->enableVertexAttribArray(0);
    // The pointer takes the array buffer bound at this moment, the colour program's quad: six
    // vertices of two floats, 48 bytes. Binding tiny afterwards does not change what attribute 0
    // reads.
    gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    WebGLBuffer* tiny = gl->createBuffer();
    gl->bindBuffer(GL_ARRAY_BUFFER, tiny);
    // One vertex of attribute 3 is four floats, 16 bytes, so these 4 bytes cannot supply even the
    // first. If the check looked at attributes the program does not read, every draw below with a
    // positive count would be refused.
    gl->bufferData(GL_ARRAY_BUFFER, int64_t(4), GL_STATIC_DRAW);
    gl->enableVertexAttribArray(3);  // not read by the program
    gl->vertexAttribPointer(3, 4, GL_FLOAT, false, 0, 0);
    const char* outOfRange = "WebGL.drawArrays: Error(GL_INVALID_OPERATION): attempt to access out of range vertices in attribute";
    struct Case {
        GLint first;
        GLsizei count;
        bool drawn;
    };
    // The limit applies to first + count, not to count alone: 5 + 1 = 6 still fits, while 1 + 6
    // and 6 + 1 both reach a seventh vertex. The huge case ends at vertex 1,725,157,632, about
    // 13.8 billion bytes at 8 bytes each, so a check in 32-bit arithmetic would wrap. A count of 0
    // reads no vertex and is not refused.
    const Case cases[] = {{0, 6, true}, {5, 1, true}, {0, 7, false}, {1, 6, false},
                          {6, 1, false}, {0x6ed100, 0x66650000, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        LogCapture log;
        const uint32_t draws = GLState::drawCalls();
        gl->drawArrays(GL_TRIANGLES, c.first, c.count);
        EXPECT_EQ(countLines(log, outOfRange), c.drawn ? 0u : 1u);
        // For a count of 0 the test leaves open whether the draw is counted; it just must not be
        // logged as out of range.
        if (c.count > 0) EXPECT_EQ(GLState::drawCalls(), draws + (c.drawn ? 1u : 0u));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // A stride and an offset count too: three vertices 8 bytes apart from byte 8 need 32 of 48.
    gl->bindBuffer(GL_ARRAY_BUFFER, p.buffer);
    // With stride 16 and offset 8, vertex n ends at byte 16n + 16. The third vertex ends at 48,
    // exactly the end of the quad's data, while a fourth would end at 64. So the first draw below
    // passes and the second gives the one expected line.
    gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 16, 8);
    {
        LogCapture log;
        gl->drawArrays(GL_TRIANGLES, 0, 3);
        gl->drawArrays(GL_TRIANGLES, 0, 4);
        EXPECT_EQ(countLines(log, outOfRange), 1u);
    }
    // A buffer given more data later takes its new size.
    gl->bufferData(GL_ARRAY_BUFFER, int64_t(4096), GL_STATIC_DRAW);
    {
        LogCapture log;
        gl->drawArrays(GL_TRIANGLES, 0, 30);
        EXPECT_EQ(countLines(log, "ERROR"), 0u);
    }
    // From here on the program check must come first. No element buffer has been bound in this
    // test, yet the drawElements line below names the missing program, not the missing buffer.
    gl->useProgram(nullptr);
    {
        LogCapture log;
        const uint32_t draws = GLState::drawCalls();
        gl->drawArrays(GL_TRIANGLES, 0, 3);
        gl->drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0);
        EXPECT_EQ(countLines(log, "WebGL.drawArrays: Error(GL_INVALID_OPERATION): no program in use"), 1u);
        EXPECT_EQ(countLines(log, "WebGL.drawElements: Error(GL_INVALID_OPERATION): no program in use"), 1u);
        EXPECT_EQ(GLState::drawCalls(), draws);
        // Both refusals are one kind of error: getError gives it once.
        EXPECT_EQ(gl->getError(), GLenum(GL_INVALID_OPERATION));
        EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    }
    gl->disableVertexAttribArray(3);
    tiny->dropRef();
    p.release();
}

// Deletion is seen from three sides: GL no longer knows the names, the script's queries give null
// for the bindings, and the reference counts show that the slots let go of the objects.
TEST_F(WebGLOperationsTest, DeletingFreesTheNameAndEmptiesTheSlots) {
    WebGLContext* gl = makeContext();
    WebGLBuffer* buffer = gl->createBuffer();
    WebGLTexture* texture = gl->createTexture();
    WebGLFramebuffer* fbo = gl->createFramebuffer();
    WebGLProgram* program = gl->createProgram();
    WebGLRenderbuffer* rbo = gl->createRenderbuffer();
    // A generated buffer, texture or framebuffer name becomes an object in GL when it is first
    // bound. Binding also puts the objects into the slots that deletion has to empty.
    gl->bindBuffer(GL_ARRAY_BUFFER, buffer);
    gl->bindTexture(GL_TEXTURE_2D, texture);
    gl->bindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->bindRenderbuffer(GL_RENDERBUFFER, rbo);
    gl->useProgram(program);
    // The names are copied before the deletions because a deleted object answers with name 0, and
    // the glIs queries below need the old values.
    const GLuint names[] = {buffer->name(), texture->name(), fbo->name(), program->name(),
                            rbo->name()};

    gl->deleteBuffer(buffer);
    gl->deleteTexture(texture);
    gl->deleteFramebuffer(fbo);
    gl->deleteProgram(program);
    gl->deleteRenderbuffer(rbo);
    EXPECT_FALSE(glIsBuffer(names[0]));
    EXPECT_FALSE(glIsTexture(names[1]));
    EXPECT_FALSE(glIsFramebuffer(names[2]));
    EXPECT_FALSE(gl->isBuffer(buffer));
    EXPECT_FALSE(gl->isTexture(texture));
    EXPECT_FALSE(gl->isFramebuffer(fbo));
    EXPECT_FALSE(gl->isRenderbuffer(rbo));
    for (GLenum pname : {GL_ARRAY_BUFFER_BINDING, GL_TEXTURE_BINDING_2D, GL_FRAMEBUFFER_BINDING,
                         GL_CURRENT_PROGRAM, GL_RENDERBUFFER_BINDING})
        EXPECT_TRUE(gl->getParameter(pname).isNullObject()) << pname;
    // The default framebuffer is bound again.
    GLint bound = 0;
    // getParameter answers null for the framebuffer slot, so GL is asked directly here: what it
    // holds is the context's default framebuffer, whose name need not be 0.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), gl->defaultFramebuffer());
    // Deleting twice is harmless; the script's objects live on with name 0.
    gl->deleteTexture(texture);
    // A count of 1 is the test's own reference. A slot that still held a deleted object would show
    // as 2.
    for (BoundObject* o : std::initializer_list<BoundObject*>{buffer, texture, fbo, program, rbo})
        EXPECT_EQ(o->refCount(), 1u);
    for (BoundObject* o : std::initializer_list<BoundObject*>{buffer, texture, fbo, program, rbo})
        o->dropRef();
}

// Here nothing is deleted by a call: each object is created, bound if its kind needs it, taken out
// of its slot, and then dropped, so the end of the object alone has to free the name.
TEST_F(WebGLOperationsTest, TheLastReferenceFreesTheGLName) {
    WebGLContext* gl = makeContext();
    struct Case {
        const char* kind;
        std::function<WebGLObject*()> make;
        // GL's own query for the kind, so the answer does not depend on what the wrapper object
        // believes.
        GLboolean (*is)(GLuint);
    };
    const Case cases[] = {
        {"buffer", [&] { return gl->createBuffer(); }, glIsBuffer},
        {"texture", [&] { return gl->createTexture(); }, glIsTexture},
        {"framebuffer", [&] { return gl->createFramebuffer(); }, glIsFramebuffer},
        {"renderbuffer", [&] { return gl->createRenderbuffer(); }, glIsRenderbuffer},
        {"program", [&] { return gl->createProgram(); }, glIsProgram},
        {"shader", [&] { return gl->createShader(GL_VERTEX_SHADER); }, glIsShader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        WebGLObject* object = c.make();
        const GLuint name = object->name();
        ASSERT_NE(name, 0u);
        // Buffers, textures, framebuffers and renderbuffers exist in GL once bound.
        if (auto* b = WebGLObject::as<WebGLBuffer>(object)) gl->bindBuffer(GL_ARRAY_BUFFER, b);
        if (auto* t = WebGLObject::as<WebGLTexture>(object)) gl->bindTexture(GL_TEXTURE_2D, t);
        if (auto* f = WebGLObject::as<WebGLFramebuffer>(object))
            gl->bindFramebuffer(GL_FRAMEBUFFER, f);
        if (auto* r = WebGLObject::as<WebGLRenderbuffer>(object))
            gl->bindRenderbuffer(GL_RENDERBUFFER, r);
        EXPECT_TRUE(c.is(name));
        // Unbind so that only the test's reference is left.
        gl->bindTexture(GL_TEXTURE_2D, nullptr);
        gl->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
        gl->bindRenderbuffer(GL_RENDERBUFFER, nullptr);
        // bindBuffer with null keeps the previous buffer, so a second buffer has to push this one
        // out of the slot. The test drops its reference to that second buffer at once, and the
        // slot's reference keeps it alive.
        if (WebGLObject::as<WebGLBuffer>(object)) {
            WebGLBuffer* other = gl->createBuffer();
            gl->bindBuffer(GL_ARRAY_BUFFER, other);
            other->dropRef();
        }
        // This must hold before the drop: if a slot still had a reference, dropRef would not be
        // the last one and the name would rightly survive.
        EXPECT_EQ(object->refCount(), 1u);
        object->dropRef();
        EXPECT_FALSE(c.is(name));
    }
}

// The calls go to the program itself rather than through the context, so each step gives a plain
// true or false. The order tells the story: fragment2 is refused while fragment fills the slot,
// cannot be detached because it is not in it, and is accepted once fragment has left.
TEST_F(WebGLOperationsTest, ProgramsTakeOneShaderOfEachKind) {
    WebGLContext* gl = makeContext();
    WebGLProgram* program = gl->createProgram();
    WebGLShader* vertex = gl->createShader(GL_VERTEX_SHADER);
    WebGLShader* fragment = gl->createShader(GL_FRAGMENT_SHADER);
    WebGLShader* fragment2 = gl->createShader(GL_FRAGMENT_SHADER);
    EXPECT_TRUE(program->attach(vertex));
    EXPECT_TRUE(program->attach(fragment));
    EXPECT_FALSE(program->attach(fragment2));
    EXPECT_FALSE(program->detach(fragment2));
    EXPECT_TRUE(program->detach(fragment));
    EXPECT_TRUE(program->attach(fragment2));
    gl->deleteShader(vertex);
    EXPECT_FALSE(program->detach(vertex));  // deleted: name 0
    EXPECT_FALSE(program->attach(nullptr));
    for (BoundObject* o : std::initializer_list<BoundObject*>{program, vertex, fragment,
                                                             fragment2})
        o->dropRef();
}

// Shaders compile as desktop browsers compile them: mediump and lowp compute in 32 bits (the
// driver would lower them to 16-bit floats, slower on this machine and less exact), and the
// compiler's messages still name the page's own lines.
TEST_F(WebGLOperationsTest, EveryPrecisionComputesAsHighpAndKeepsItsLineNumbers) {
    WebGLContext* gl = makeContext();
    gl->resize(kScreenSize, kScreenSize);
    // The viewport covers the whole drawing area, and the quad below covers the whole viewport, so
    // the pixel read back is certain to be drawn.
    gl->viewport(0, 0, kScreenSize, kScreenSize);
    // 2049 has no 16-bit float: lowered, mod(u, 2.0) would be 0 instead of 1.
    static const char kVertex[] =
        "attribute vec2 a_position;\n"
        "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n";
    // Three ways of asking for less precision are covered: the default precision statement, a
    // uniform declared mediump and a local declared lowp. The result goes to red and its
    // complement to blue, so a wrong result changes the colour clearly.
    static const char kFragment[] =
        "// a comment first\n"
        "precision mediump float;\n"
        "uniform mediump float u;\n"
        "void main() { lowp float r = mod(u, 2.0); gl_FragColor = vec4(r, 0.0, 1.0 - r, 1.0); }\n";
    WebGLShader* vertex = gl->createShader(GL_VERTEX_SHADER);
    WebGLShader* fragment = gl->createShader(GL_FRAGMENT_SHADER);
    gl->shaderSource(vertex, kVertex);
    gl->shaderSource(fragment, kFragment);
    gl->compileShader(vertex);
    gl->compileShader(fragment);
    ASSERT_EQ(gl->getShaderParameter(fragment, GL_COMPILE_STATUS), GL_TRUE) << gl->getShaderInfoLog(fragment);
    WebGLProgram* program = gl->createProgram();
    gl->attachShader(program, vertex);
    gl->attachShader(program, fragment);
    // A bound location takes effect at the next link, so this has to come before linkProgram.
    // Attribute 0 is what the test enables and points at the quad below.
    gl->bindAttribLocation(program, 0, "a_position");
    gl->linkProgram(program);
    ASSERT_EQ(gl->getProgramParameter(program, GL_LINK_STATUS), GL_TRUE) << gl->getProgramInfoLog(program);
    static const float quad[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    WebGLBuffer* buffer = gl->createBuffer();
    gl->bindBuffer(GL_ARRAY_BUFFER, buffer);
    gl->bufferData(GL_ARRAY_BUFFER, quad, sizeof quad, GL_STATIC_DRAW);
    gl->useProgram(program);
    gl->enableVertexAttribArray(0);
    gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    // uniform1f writes to the program in use, so useProgram has to come first, and the location
    // exists only after a successful link.
    gl->uniform1f(gl->getUniformLocation(program, "u"), 2049.0f);
    gl->drawArrays(GL_TRIANGLES, 0, 6);
    // A 16-bit float has 11 significant bits, so above 2048 it steps by 2 and 2049 becomes an even
    // neighbour. Then r would be 0 and the pixel blue; in 32 bits 2049 mod 2 is 1 and the pixel is
    // red.
    EXPECT_EQ(readAt(gl, 4, 4), (Rgba{255, 0, 0, 255}));

    // Medium and low answer as high, since that is what they compute in.
    for (GLenum shaderType : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
        // High precision is asked for anew per shader type, because vertex and fragment shaders
        // may have different formats.
        const WebGLShaderPrecisionFormat high = gl->getShaderPrecisionFormat(shaderType, GL_HIGH_FLOAT);
        for (GLenum type : {GLenum(GL_MEDIUM_FLOAT), GLenum(GL_LOW_FLOAT)}) {
            const WebGLShaderPrecisionFormat f = gl->getShaderPrecisionFormat(shaderType, type);
            EXPECT_EQ(f.rangeMin, high.rangeMin);
            EXPECT_EQ(f.rangeMax, high.rangeMax);
            EXPECT_EQ(f.precision, high.precision);
        }
    }

    // An error on line 3 is reported on line 3, with or without a #version line before it.
    struct Case {
        const char* source;
    } cases[] = {
        {"precision mediump float;\nvoid main() {\n  gl_FragColor = undefinedName;\n}\n"},
        {"#version 100\nprecision mediump float;\n  gl_FragColor = undefinedName;\n"},
        {"/* two\nlines */ #version 100\n  undefinedName;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        WebGLShader* broken = gl->createShader(GL_FRAGMENT_SHADER);
        gl->shaderSource(broken, c.source);
        gl->compileShader(broken);
        EXPECT_EQ(gl->getShaderParameter(broken, GL_COMPILE_STATUS), GL_FALSE);
        const std::string log = gl->getShaderInfoLog(broken);
        EXPECT_NE(log.find("0:3("), std::string::npos) << log;
        broken->dropRef();
    }
    for (BoundObject* o : std::initializer_list<BoundObject*>{program, vertex, fragment, buffer}) o->dropRef();
}

TEST_F(WebGLOperationsTest, OnlyVertexAndFragmentShadersAreMade) {
    // Mesa's context is a later ES underneath: it would make a compute shader, and a program
    // linked from one answers its work-group-size query with three values into our one.
    WebGLContext* gl = makeContext();
    const GLenum kComputeShader = 0x91B9;
    LogCapture log;
    WebGLShader* shader = gl->createShader(kComputeShader);
    // A refused type still gives an object, not null; its name of 0 marks that GL made no shader
    // for it. The ASSERT stops the test here because the next lines use the pointer.
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->name(), 0u);
    EXPECT_EQ(countLines(log, "WebGL.createShader: Error(GL_INVALID_ENUM): invalid shader type"), 1u);
    EXPECT_EQ(gl->getError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    shader->dropRef();
    // The counterpart of the refusal: both permitted kinds get a real name and remember their
    // type.
    for (GLenum type : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
        shader = gl->createShader(type);
        EXPECT_NE(shader->name(), 0u);
        EXPECT_EQ(shader->shaderType(), type);
        shader->dropRef();
    }
}

TEST_F(WebGLOperationsTest, BindingNullBufferKeepsThePreviousAndDeletedProgramStaysInUse) {
    WebGLContext* gl = makeContext();
    WebGLBuffer* buffer = gl->createBuffer();
    gl->bindBuffer(GL_ARRAY_BUFFER, buffer);
    // A null buffer does not empty the slot: the bind is passed over and the buffer bound before
    // stays, in the slot and in what getParameter answers.
    gl->bindBuffer(GL_ARRAY_BUFFER, nullptr);
    ScriptValue bound = gl->getParameter(GL_ARRAY_BUFFER_BINDING);
    EXPECT_EQ(bound.object(), buffer);
    EXPECT_EQ(buffer->refCount(), 3u);  // test, slot, value
    // The value returned by getParameter holds a reference of its own, the third one counted
    // above. Without this release the buffer would outlive the drop at the end of the test.
    bound.release();

    ColorProgram p = makeColorProgram(gl);
    gl->useProgram(p.program);
    // Read before the deletion, since the object's name is cleared by it, while GL still reports
    // the old one below.
    const GLuint name = p.program->name();
    gl->deleteProgram(p.program);
    // The script's view and GL's part here: the context has already let go of the program and
    // answers null, whereas GL merely marks a program in use for deletion.
    EXPECT_TRUE(gl->getParameter(GL_CURRENT_PROGRAM).isNullObject());
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), name);  // GL keeps using it until the next useProgram
    p.release();
    buffer->dropRef();
}

// A program whose link failed is refused: the program in use stays, in the context, in GL and
// in the state shadow, and the refusal is logged.
TEST_F(WebGLOperationsTest, AProgramThatDidNotLinkIsNotUsed) {
    WebGLContext* gl = makeContext();
    ColorProgram p = makeColorProgram(gl);
    gl->useProgram(p.program);
    WebGLProgram* unlinked = gl->createProgram();
    gl->linkProgram(unlinked);  // no shaders: the link fails
    LogCapture log;
    gl->useProgram(unlinked);
    EXPECT_EQ(countLines(log, "WebGL.useProgram: Error(GL_INVALID_OPERATION): program not linked"), 1u);
    EXPECT_EQ(gl->getError(), GLenum(GL_INVALID_OPERATION));
    // The three places that could disagree are checked in turn: the object the context holds, the
    // name GL reports and the name in the state shadow. If a refusal updated just one of them,
    // later draws could use a different program from the one the script sees.
    ScriptValue current = gl->getParameter(GL_CURRENT_PROGRAM);
    EXPECT_EQ(current.object(), p.program);
    current.release();
    GLint name = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &name);
    EXPECT_EQ(GLuint(name), p.program->name());
    EXPECT_EQ(GLStateRecord::current()->program, p.program->name());
    unlinked->dropRef();
    p.release();
}

TEST_F(WebGLOperationsTest, VectorFormsPassWholeVectorsOnly) {
    WebGLContext* gl = makeContext();
    ColorProgram p = makeColorProgram(gl);
    gl->useProgram(p.program);
    const float four[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The length counts floats, not vectors: 3 / 4 rounds down to 0 vectors. The uniform therefore
    // keeps the zero that linking gave it, although the data begins with 0.25.
    gl->uniform4fv(p.color, four, 3);  // fewer than one vector: GL gets count 0
    GLfloat value[4] = {};
    glGetUniformfv(p.program->name(), p.color, value);
    EXPECT_EQ(value[0], 0.0f);
    // 7 / 4 gives 1, so four floats are read and the remaining three are ignored.
    gl->uniform4fv(p.color, four, 7);  // one whole vector
    glGetUniformfv(p.program->name(), p.color, value);
    EXPECT_EQ(value[2], 0.75f);

    // Known values that differ from the test data, so that a short call that wrote anything would
    // show in the first component.
    gl->vertexAttrib4f(3, 9, 9, 9, 9);
    gl->vertexAttrib4fv(3, four, 3);  // too short: nothing
    GLfloat attrib[4] = {};
    glGetVertexAttribfv(3, GL_CURRENT_VERTEX_ATTRIB, attrib);
    EXPECT_EQ(attrib[0], 9.0f);
    gl->vertexAttrib4fv(3, four, 4);
    glGetVertexAttribfv(3, GL_CURRENT_VERTEX_ATTRIB, attrib);
    EXPECT_EQ(attrib[0], 0.25f);
    // Lengths that do not make a whole vector are not an error for the script, neither for
    // uniforms nor for attributes.
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    p.release();
}

TEST_F(WebGLOperationsTest, RenderbufferStorageTakesPackedDepthStencil) {
    WebGLContext* gl = makeContext();
    WebGLRenderbuffer* rbo = gl->createRenderbuffer();
    gl->bindRenderbuffer(GL_RENDERBUFFER, rbo);
    LogCapture log;
    gl->renderbufferStorage(GL_RENDERBUFFER, kGlDepthStencil, 4, 4);
    // The format check below relies on the driver having packed depth and stencil, so the test
    // stops here when it does not.
    ASSERT_TRUE(gl->renderContext()->packedDepthStencil());
    EXPECT_EQ(log.lines.size(), 0u);
    // The script asks for the unsized format, and the storage is made with the sized one, 24 bits
    // of depth and 8 of stencil, which is what the query reports.
    EXPECT_EQ(gl->getRenderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT),
              GLint(kGlDepth24Stencil8));
    EXPECT_EQ(gl->getRenderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH), 4);
    // The sample count is not a query this call answers: it gives -1, not the number of samples.
    EXPECT_EQ(gl->getRenderbufferParameter(GL_RENDERBUFFER, kGlRenderbufferSamples), -1);
    rbo->dropRef();
}

// Renderbuffers past GL's limit and negative ones are refused before GL sees them, with
// INVALID_VALUE for getError and one line. A negative viewport or scissor box is refused the
// same way (GL would refuse it too, but the record would keep it and apply it again); a viewport
// past MAX_VIEWPORT_DIMS is clamped to it, as GL clamps it, so that the record holds what GL does.
TEST_F(WebGLOperationsTest, SizesGLCannotTakeAreRefusedOrClampedBeforeGL) {
    WebGLContext* gl = makeContext();
    GLint maxRenderbuffer = 0, maxViewport[2] = {};
    // The limits come from the driver, so the cases just past and exactly at the limit hold on any
    // machine.
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    WebGLRenderbuffer* renderbuffer = gl->createRenderbuffer();
    gl->bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // Valid boxes are set first, so that the comparison after the loop shows whether a refused
    // call left a trace in the record.
    gl->viewport(1, 2, 3, 4);
    gl->scissor(1, 2, 3, 4);
    struct Case {
        const char* line;
        std::function<void()> call;
    };
    // One side out of range is enough for a refusal, as 2147483647 by 1 shows. Some expected texts
    // stop early because a part of the line is enough for the match; the case one past the limit
    // has to, since its number depends on the driver.
    const Case cases[] = {
        {"WebGL.renderbufferStorage: Error(GL_INVALID_VALUE): size (1000000000, 1000000000) out of range",
         [&] { gl->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 1000000000, 1000000000); }},
        {"WebGL.renderbufferStorage: Error(GL_INVALID_VALUE): size (2147483647, 1)",
         [&] { gl->renderbufferStorage(GL_RENDERBUFFER, kGlDepthStencil, INT32_MAX, 1); }},
        {"WebGL.renderbufferStorage: Error(GL_INVALID_VALUE): size",
         [&] { gl->renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, maxRenderbuffer + 1); }},
        {"WebGL.renderbufferStorage: Error(GL_INVALID_VALUE): size (-1, 4)",
         [&] { gl->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, -1, 4); }},
        {"WebGL.viewport: Error(GL_INVALID_VALUE): negative width or height", [&] { gl->viewport(0, 0, -5, 10); }},
        {"WebGL.scissor: Error(GL_INVALID_VALUE): negative width or height", [&] { gl->scissor(0, 0, 10, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        // The trace notes the GL calls made while it lives, so a count of 0 below proves that the
        // refusal came before GL and not from it.
        CallTrace trace;
        c.call();
        EXPECT_EQ(countLines(log, c.line), 1u);
        EXPECT_EQ(countLines(log, "WebGL."), 1u);
        EXPECT_EQ(trace.count("glRenderbufferStorage") + trace.count("glViewport") + trace.count("glScissor"), 0u);
        EXPECT_EQ(gl->getError(), GLenum(GL_INVALID_VALUE));
        EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    }
    // This is a reference to the live record, not a copy, so the same variable shows the clamped
    // viewport further down.
    const GLStateRecord& state = screen_->state();
    EXPECT_EQ(std::vector<int32_t>(state.viewport, state.viewport + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(state.scissor, state.scissor + 4), (std::vector<int32_t>{1, 2, 3, 4}));

    gl->viewport(0, 0, INT32_MAX, 1000000000);
    EXPECT_EQ(std::vector<int32_t>(state.viewport, state.viewport + 4),
              (std::vector<int32_t>{0, 0, maxViewport[0], maxViewport[1]}));
    // The context has its own copy of the viewport, which must be clamped as well. The name is
    // qualified because the viewport method hides the base class's field.
    EXPECT_EQ(gl->RenderingContext::viewport[2], maxViewport[0]);
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    // Compares the whole record with what GL reports; an empty result means that the clamping left
    // no difference between them.
    EXPECT_TRUE(diffWithGL(state).empty());
    // At the limit: to GL, which takes it.
    gl->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, maxRenderbuffer, 1);
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl->getRenderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH), maxRenderbuffer);
    renderbuffer->dropRef();
}

// Null objects are answered without an error: -1 for numbers and locations, an empty string for
// texts, false for the is queries. Scripts can thus ask about an object they failed to get.
TEST_F(WebGLOperationsTest, QueriesWithoutObjectsGiveEmptyAnswers) {
    WebGLContext* gl = makeContext();
    EXPECT_EQ(gl->getAttribLocation(nullptr, "a"), -1);
    EXPECT_EQ(gl->getUniformLocation(nullptr, "u"), -1);
    EXPECT_EQ(gl->getProgramParameter(nullptr, GL_LINK_STATUS), -1);
    EXPECT_EQ(gl->getShaderParameter(nullptr, GL_COMPILE_STATUS), -1);
    EXPECT_EQ(gl->getProgramInfoLog(nullptr), "");
    const WebGLActiveInfo info = gl->getActiveAttrib(nullptr, 0);
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.size, 0);
    EXPECT_FALSE(gl->isBuffer(nullptr));
    EXPECT_FALSE(gl->isContextLost());
    EXPECT_EQ(gl->getShaderSource(nullptr), "");
    EXPECT_EQ(gl->getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // A name that is not a texture parameter gives -1, in contrast to the wrap mode above, which
    // answers with GL's default.
    EXPECT_EQ(gl->getTexParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_HINT), -1);
    CallTrace trace;
    // The mipmap hint is accepted but not passed on: the trace stays empty, and GL still has its
    // initial GL_DONT_CARE.
    gl->hint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    EXPECT_TRUE(trace.calls.empty());
    GLint hint = 0;
    glGetIntegerv(GL_GENERATE_MIPMAP_HINT, &hint);
    EXPECT_EQ(hint, GL_DONT_CARE);
}

TEST_F(WebGLOperationsTest, GetParameterAnswersWhatGLReports) {
    WebGLContext* gl = makeContext();
    // Non-default state, so that matching answers mean something.
    gl->enable(GL_BLEND);
    gl->blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    gl->stencilFunc(GL_LEQUAL, 3, 0x7F);
    gl->lineWidth(1.0f);
    gl->polygonOffset(2.0f, 3.0f);
    gl->blendColor(0.25f, 0.5f, 0.75f, 1.0f);
    gl->colorMask(true, false, true, false);
    gl->scissor(1, 2, 3, 4);
    gl->activeTexture(GL_TEXTURE2);

    for (GLenum pname : {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_DITHER, GL_SCISSOR_TEST,
                         GL_STENCIL_TEST, GL_DEPTH_WRITEMASK}) {
        // Each group below asks GL with the glGet form that fits the type and compares it with the
        // script's answer. The type is asserted before the value, so a right number in the wrong
        // type fails too.
        GLboolean v = 0;
        glGetBooleanv(pname, &v);
        ScriptValue answer = gl->getParameter(pname);
        ASSERT_EQ(answer.type(), uint32_t(ScriptValueType::Boolean)) << pname;
        EXPECT_EQ(answer.toBool(), v == GL_TRUE) << pname;
    }
    for (GLenum pname :
         {GL_ACTIVE_TEXTURE, GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA,
          GL_BLEND_DST_ALPHA, GL_STENCIL_FUNC, GL_STENCIL_VALUE_MASK, GL_STENCIL_WRITEMASK,
          GL_STENCIL_BACK_WRITEMASK, GL_FRONT_FACE, GL_CULL_FACE_MODE, GL_STENCIL_REF,
          GL_MAX_VERTEX_ATTRIBS, GL_MAX_TEXTURE_IMAGE_UNITS, GL_UNPACK_ALIGNMENT,
          GL_SUBPIXEL_BITS, GL_RED_BITS, GL_STENCIL_BITS}) {
        GLint v = 0;
        glGetIntegerv(pname, &v);
        ScriptValue answer = gl->getParameter(pname);
        ASSERT_EQ(answer.type(), uint32_t(ScriptValueType::Number)) << pname;
        // Masks read back as unsigned (all bits set is 4294967295, not -1).
        const bool isUnsigned = pname == GL_STENCIL_WRITEMASK ||
                                pname == GL_STENCIL_BACK_WRITEMASK ||
                                pname == GL_STENCIL_VALUE_MASK || pname == GL_ACTIVE_TEXTURE ||
                                pname == GL_FRONT_FACE || pname == GL_CULL_FACE_MODE ||
                                pname == GL_BLEND_SRC_RGB || pname == GL_BLEND_DST_RGB ||
                                pname == GL_BLEND_SRC_ALPHA || pname == GL_BLEND_DST_ALPHA ||
                                pname == GL_STENCIL_FUNC;
        // GL hands back a signed integer. For a mask with all bits set, v is -1, and going through
        // uint32_t first turns it into the 4294967295 the script should see; a plain conversion to
        // double would give -1.
        EXPECT_EQ(answer.asNumber(), isUnsigned ? double(uint32_t(v)) : double(v)) << pname;
    }
    for (GLenum pname : {GL_LINE_WIDTH, GL_POLYGON_OFFSET_FACTOR, GL_POLYGON_OFFSET_UNITS,
                         GL_DEPTH_CLEAR_VALUE}) {
        GLfloat v = 0;
        glGetFloatv(pname, &v);
        EXPECT_EQ(gl->getParameter(pname).asNumber(), double(v)) << pname;
    }
    struct Array {
        GLenum pname;
        uint32_t type;
        size_t count;
    };
    for (const Array& a : {Array{GL_BLEND_COLOR, ScriptValueType::Float32Array, 4},
                           Array{GL_DEPTH_RANGE, ScriptValueType::Float32Array, 2},
                           Array{GL_ALIASED_POINT_SIZE_RANGE, ScriptValueType::Float32Array, 2},
                           Array{GL_MAX_VIEWPORT_DIMS, ScriptValueType::Int32Array, 2},
                           Array{GL_SCISSOR_BOX, ScriptValueType::Int32Array, 4}}) {
        // The length is asserted before the bytes are compared, because memcmp would otherwise
        // read past the end of a shorter array.
        ScriptValue answer = gl->getParameter(a.pname);
        ASSERT_EQ(answer.type(), a.type) << a.pname;
        ASSERT_EQ(answer.length(), a.count) << a.pname;
        // Sixteen bytes hold the longest entry, four values of 4 bytes, and floats and integers
        // share the space. The comparison is on bytes, so floats must match exactly and not just
        // nearly.
        uint8_t expected[16] = {};
        if (a.type == ScriptValueType::Float32Array)
            glGetFloatv(a.pname, reinterpret_cast<GLfloat*>(expected));
        else
            glGetIntegerv(a.pname, reinterpret_cast<GLint*>(expected));
        EXPECT_EQ(std::memcmp(answer.data(), expected, a.count * 4), 0) << a.pname;
    }
    // The colour mask comes as an array of bytes rather than of booleans: the true, false, true,
    // false set above reads back as 1, 0, 1, 0.
    ScriptValue mask = gl->getParameter(GL_COLOR_WRITEMASK);
    ASSERT_EQ(mask.type(), uint32_t(ScriptValueType::Uint8Array));
    const auto* m = static_cast<const uint8_t*>(mask.data());
    EXPECT_EQ(std::vector<uint8_t>(m, m + 4), (std::vector<uint8_t>{1, 0, 1, 0}));

    // The version is GL's own string wrapped in the WebGL 1.0 prefix, whereas the renderer's name
    // is passed through unchanged.
    const std::string version = gl->getParameter(GL_VERSION).toString();
    EXPECT_EQ(version, std::string("WebGL 1.0 (") +
                           reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ")");
    EXPECT_EQ(gl->getParameter(GL_RENDERER).toString(),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(gl->getParameter(GL_MAX_TEXTURE_SIZE).asNumber(), double(gl->maxTextureSize()));
    // The number of compressed formats is no question for a script and gives undefined; the script
    // gets the number from the length of the list, which is compared with GL's count here.
    EXPECT_TRUE(gl->getParameter(GL_NUM_COMPRESSED_TEXTURE_FORMATS).isUndefined());
    GLint formats = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
    EXPECT_EQ(gl->getParameter(GL_COMPRESSED_TEXTURE_FORMATS).length(), uint32_t(formats));
    EXPECT_EQ(gl->getParameter(kGlUnpackFlipYWebGL).toBool(), false);
    // Checked last, so it covers all the queries above, including the one that was answered with
    // undefined.
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace velto::test
