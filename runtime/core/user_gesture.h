#pragma once
// What a page may do only in answer to the player, as a browser lets a page start downloads only
// from a user gesture: saving pictures to the photo album. Each touch that begins or ends on the
// game view allows the page kSavesPerGesture saves (a new touch sets the allowance again, it does
// not add up); a save without an allowance is refused. A page can thus never save more than
// kSavesPerGesture pictures between two touches of the player. Main thread.
namespace velto {

class UserGesture {
public:
    static constexpr int kSavesPerGesture = 4;
    // A touch began or ended.
    static void touched();
    // Takes one save from the allowance; false (and nothing taken) when none is left.
    static bool takeSave();
    // No allowance, as at the start of a run.
    static void reset();
};

}  // namespace velto
