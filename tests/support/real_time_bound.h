#pragma once
#include <chrono>

namespace velto::test {

// How long a test waits for real I/O (a server's answer, a worker's result, a sound played in real
// time) before it calls the wait hung: the default of every real-time wait of the test support.
// Only a hang ever waits this long: on two cores busy with a sanitizer build an answer of the
// channel stand-in has taken over 5 s, and a name the machine's resolver is asked about can take
// 5 s more when a packet is lost.
inline constexpr std::chrono::milliseconds kRealTimeBound{30000};

}  // namespace velto::test
