#pragma once
// What a page may do only in answer to the player, as a browser lets a page start downloads only
// from a user gesture: saving pictures to the photo album. Each touch that begins or ends on the
// game view allows the page kSavesPerGesture saves (a new touch sets the allowance again, it does
// not add up). Besides, the process allows kSavesWithoutGesture saves with no touch behind them,
// once for its whole life: a game that keeps a picture at a level's end, or runs where nobody
// touches (headless), still saves it, while a page that saves in a loop, reloads itself or
// starts again leaves only a handful. A save with neither allowance is refused. Saves a touch
// allows are taken first. Main thread.
namespace velto {

class UserGesture {
public:
    static constexpr int kSavesPerGesture = 4;
    static constexpr int kSavesWithoutGesture = 4;
    // A touch began or ended.
    static void touched();
    // Takes one save from the touch's allowance, else from the process's; false (and nothing
    // taken) when neither has one left. firstRefusal, when given, says whether this refusal is
    // the first since a save was allowed or the run began (a page that saves in a loop is told
    // once, not at every call).
    static bool takeSave(bool* firstRefusal = nullptr);
    // A run starts: no touch behind it. What the process has left of its saves without a touch
    // stays as it is.
    static void reset();
    // Tests: no touch, and the process's saves without a touch set to left.
    static void resetForTesting(int savesWithoutGesture = kSavesWithoutGesture);
};

}  // namespace velto
