#pragma once
// The process's peak resident size over a stretch of a test: the kernel's high-water mark
// (VmHWM) is reset when the stretch starts (writing 5 to /proc/self/clear_refs), so what an
// earlier test of the same program took does not hide what this one takes.
#include <fstream>
#include <string>

namespace velto::test {

// Freed memory that AddressSanitizer holds back before reusing it (its quarantine, 256 MB by
// default) stays resident: a run that frees much grows by up to that much more in an
// instrumented build, and a bound on growth allows for it there. ThreadSanitizer keeps shadow
// memory several times the size of what the program touches, which stays resident too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr long kQuarantineKb = 256L * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr long kQuarantineKb = 256L * 1024;
#else
inline constexpr long kQuarantineKb = 0;
#endif
#else
inline constexpr long kQuarantineKb = 0;
#endif

class ResidentPeak {
public:
    // Resets the mark; without the reset (no such file, no permission) the peak is measured from
    // the mark as it stands, and resetWorked() says so.
    ResidentPeak() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        reset_ = bool(clear);
        start_ = kb("VmRSS:");
    }
    bool resetWorked() const { return reset_; }
    // Resident kB when the stretch started.
    long startKb() const { return start_; }
    // The highest resident kB since then.
    long peakKb() const { return kb("VmHWM:"); }
    // How far the peak rose above the start.
    long growthKb() const { return peakKb() - start_; }

private:
    static long kb(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
        return 0;
    }
    bool reset_ = false;
    long start_ = 0;
};

}  // namespace velto::test
