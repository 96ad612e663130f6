#pragma once
// The velto_native function table: the 85 native functions that the built-in scripts and the
// game's scripts reach the runtime through, in their fixed order, each converting its arguments
// (missing ones as undefined), calling one operation of the current runtime context and
// converting the result; none throws. The services table hands the rows to the script engine,
// which installs them when it starts; they call the context's timers, engine, options, files,
// screen adapter, the DOM, images and ExternalInterface. Rows whose service arrives with a later
// module give that service's empty answer.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/script/js_util.h"

namespace velto {

class NativeTable {
public:
    static constexpr size_t kRowCount = 85;
    static const JsFunctionEntry* rows();

    // The rows as the script engine takes them.
    static std::vector<JsFunctionEntry> rowList();
    // Fills the table's timers and built-in script slots with the real services (a bad built-in
    // block becomes the context's load error) and hands the rows to the table's script engine.
    static void addTo(RuntimeServices& services);
    // Replaces the callback of the named row in the services' table (a service that arrives
    // after the table fills its placeholder rows so); false when no row has that name.
    static bool setRow(RuntimeServices& services, std::string_view name, JSObjectCallAsFunctionCallback callback);

    // The runtime version that getVersion answers.
    static constexpr const char* kVersion = "1.1.2";
    // btoa_atob: Latin-1 text (as UTF-8) to Base64, or back; "" when a character is above U+00FF.
    static std::string base64Latin1(std::string_view text, bool encode);
};

}  // namespace velto
