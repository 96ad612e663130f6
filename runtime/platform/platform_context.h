#pragma once
// The platform's runtime context: NativeContext with the screen's GL context, the serial queue
// of the WebSocket client ("com.velto.jsthread"), the sensors, and the platform steps of init
// (debug mode from the internal folder, the script engine, the text input) around the common
// ones. The player makes and deletes it; it calls the wiring table, the file utilities, the
// logger and ExternalInterface, and reaches the views through its player.
#include <memory>
#include <string>

#include "port/dispatch/serial_queue.h"
#include "runtime/context/native_context.h"

namespace velto {

class GLContext;
class VeltoNativePlayer_ios;

class iOSNativeContext : public NativeContext {
public:
    // Makes the screen's GL context (current from then on) into glContext.
    explicit iOSNativeContext(RuntimeServices services);
    // Sensors, the queue and the player go first, then the common teardown.
    ~iOSNativeContext() override;

    void init() override;
    // Refits the game view to the other orientation's aspect ratio, centred on the screen's
    // long side (the arguments are not used).
    void adjustViewFrame(int32_t width, int32_t height) override;
    void addConsoleLine(std::string_view json) override;
    void setAnimationInterval(double seconds) override;

    // Debug mode when Documents + "/velto_internal" exists: the log at its debug level, and a
    // line for every finger that comes down, saying where it landed (and which animating view
    // turned it away) while this context lives.
    void setupDebugMode(const std::string& documents);

    GLContext* screen() const;

    std::shared_ptr<VeltoNativePlayer_ios> player;
    std::shared_ptr<port::SerialQueue> webSocketQueue() const override { return jsQueue; }

    std::shared_ptr<port::SerialQueue> jsQueue;
    std::unique_ptr<SensorsService> sensors;

private:
    bool observesTouches_ = false;
};

}  // namespace velto
