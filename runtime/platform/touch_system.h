#pragma once
// The touch system: turns the game view's touch callbacks into the script's touch events. It
// gives every finger a small identifier (the lowest free slot), converts positions to view
// points, drops moves that did not move, holds moves back once their delivery has used the
// frame's budget (the frame's flush sends them), and adds a click after a short single-finger
// tap. The runtime context owns it through its touch slot; the game view feeds it, the frame
// flushes it, and every event leaves through NativeContext::dispatchTouch.
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/core/service_slots.h"

namespace velto {

// Touches as they travel from the view to the dispatch: parallel arrays with inline room for
// ten entries; a larger batch takes heap arrays of exactly its count.
class TouchBatch {
public:
    static constexpr uint32_t kInline = 10;
    explicit TouchBatch(uint32_t count);
    ~TouchBatch();
    TouchBatch(const TouchBatch&) = delete;
    TouchBatch& operator=(const TouchBatch&) = delete;

    // From the touches of one callback, in their order: a touch's address names the finger,
    // its location in its own view times scale is the position, its time stamp the time.
    static void fromTouches(TouchBatch& batch, const std::vector<port::ui::Touch*>& touches, double scale);

    uint32_t count() const { return count_; }
    void setCount(uint32_t count) { count_ = count; }
    bool onHeap() const { return ids != inlineIds_; }

    int64_t* ids;  // platform identities in, script identifiers out
    float* xs;
    float* ys;
    double* times;

private:
    uint32_t count_;
    int64_t inlineIds_[kInline];
    float inlineXs_[kInline];
    float inlineYs_[kInline];
    double inlineTimes_[kInline];
};

class TouchSystem final : public TouchService {
public:
    // The event types of a dispatch (the page adapter makes touchstart, touchend, touchmove,
    // touchcancel and click of them).
    enum Type : int32_t { kStart = 0, kEnd = 1, kMove = 2, kCancel = 3, kClick = 4 };
    using Dispatch = std::function<void(int32_t type, int32_t count, const int64_t* ids, const float* xs,
                                        const float* ys)>;

    // Events go to context's dispatchTouch.
    explicit TouchSystem(NativeContext* context);
    // Events go to dispatch (the content scale still comes from the screen adapter).
    explicit TouchSystem(Dispatch dispatch);

    bool init() override;
    void flush() override;
    void cancelAll() override;
    void touches(TouchPhase phase, const std::vector<port::ui::Touch*>& touches, double contentScale) override;

    // Batches in view pixels; the platform identities in ids are replaced in place.
    void touchesBegan(TouchBatch& batch);
    void touchesMoved(TouchBatch& batch);
    void touchesEnded(TouchBatch& batch);
    void touchesCancelled(TouchBatch& batch);

    uint32_t activeCount() const { return activeCount_; }
    double moveBudgetMs() const { return moveBudgetMs_; }

private:
    struct TouchRecord {
        uint64_t platformId = 0;
        uint64_t id = 0;
        float x = 0, y = 0;
        float minX = 0, maxX = 0, minY = 0, maxY = 0;
        bool movePending = false;
        bool active = false;
        double startTime = 0;
    };

    TouchRecord* findRecord(uint64_t platformId, bool create, bool& created);
    void start(TouchRecord& record, float x, float y, double time);
    static void widen(TouchRecord& record, float x, float y);
    void free(TouchRecord& record);
    void toPoints(TouchBatch& batch) const;
    void dispatch(int32_t type, int32_t count, const int64_t* ids, const float* xs, const float* ys);
    void dispatchOne(int32_t type, const TouchRecord& record, float x, float y);
    // A move dispatch, its time taken from the budget.
    void dispatchMoves(int32_t count, const int64_t* ids, const float* xs, const float* ys);

    NativeContext* context_ = nullptr;
    Dispatch dispatch_;
    bool enabled_ = false;
    std::vector<TouchRecord> records_;
    uint32_t activeCount_ = 0;
    bool singleTouch_ = false;
    bool movesPending_ = false;
    double moveBudgetMs_ = 10.0;
};

}  // namespace velto
