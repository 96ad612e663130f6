/*
 * Turns each callback's touches into numbered script events and decides when moves and clicks go
 * out. touches packs the pointers into a TouchBatch and hands it to the handler of its phase,
 * which scales the positions, finds the finger's TouchRecord and sends the event through dispatch.
 * The records outlive the callbacks: they carry the script id, the last position, the box the
 * finger has covered and a held move. init has to run first, since the phase handlers and flush
 * return at once while enabled_ is false.
 */
#include "runtime/platform/touch_system.h"

#include <chrono>
#include <cmath>

#include "port/dispatch/clock.h"
#include "port/ui/core/touch.h"
#include "runtime/context/native_context.h"
#include "runtime/core/user_gesture.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

TouchBatch::TouchBatch(uint32_t count) : count_(count) {
    if (count <= kInline) {
        ids = inlineIds_;
        xs = inlineXs_;
        ys = inlineYs_;
        times = inlineTimes_;
        return;
    }
    ids = new int64_t[count];
    xs = new float[count];
    ys = new float[count];
    times = new double[count];
}

TouchBatch::~TouchBatch() {
    // The test is on the pointer, not the count, so a batch made for 12 and shrunk to 3 by
    // setCount still frees its heap arrays.
    if (!onHeap()) return;
    delete[] ids;
    delete[] xs;
    delete[] ys;
    delete[] times;
}

void TouchBatch::fromTouches(TouchBatch& batch, const std::vector<port::ui::Touch*>& touches, double scale) {
    uint32_t n = 0;
    for (port::ui::Touch* touch : touches) {
        // n counts only the touches kept, so a null pointer leaves no gap: of three touches with
        // the second null, entries 0 and 1 are filled and the count becomes 2. On entry the
        // batch's count must be its capacity.
        if (!touch || n >= batch.count()) continue;
        const port::ui::Point p = touch->locationInView(touch->view());
        batch.ids[n] = static_cast<int64_t>(reinterpret_cast<uintptr_t>(touch));
        batch.xs[n] = float(p.x * scale);
        batch.ys[n] = float(p.y * scale);
        batch.times[n] = touch->timestamp();
        ++n;
    }
    batch.setCount(n);
}

TouchSystem::TouchSystem(NativeContext* context) : context_(context) {}
TouchSystem::TouchSystem(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}

bool TouchSystem::init() {
    moveBudgetMs_ = 10.0;
    enabled_ = true;
    activeCount_ = 0;
    singleTouch_ = false;
    movesPending_ = false;
    records_.clear();
    return true;
}

void TouchSystem::touches(TouchPhase phase, const std::vector<port::ui::Touch*>& touches, double contentScale) {
    if (!enabled_ || touches.empty()) return;
    TouchBatch batch(static_cast<uint32_t>(touches.size()));
    TouchBatch::fromTouches(batch, touches, contentScale);
    // The player's touch is what lets the page save pictures, before the page hears of it.
    if (phase == TouchPhase::Began || phase == TouchPhase::Ended) UserGesture::touched();
    switch (phase) {
        case TouchPhase::Began: touchesBegan(batch); break;
        case TouchPhase::Moved: touchesMoved(batch); break;
        case TouchPhase::Ended: touchesEnded(batch); break;
        case TouchPhase::Cancelled: touchesCancelled(batch); break;
    }
}

void TouchSystem::dispatch(int32_t type, int32_t count, const int64_t* ids, const float* xs, const float* ys) {
    if (dispatch_) {
        dispatch_(type, count, ids, xs, ys);
        return;
    }
    if (context_) context_->dispatchTouch(type, count, ids, xs, ys);
}

void TouchSystem::dispatchOne(int32_t type, const TouchRecord& record, float x, float y) {
    const int64_t id = static_cast<int64_t>(record.id);
    dispatch(type, 1, &id, &x, &y);
}

void TouchSystem::dispatchMoves(int32_t count, const int64_t* ids, const float* xs, const float* ys) {
    const auto before = port::Clock::current().now();
    dispatch(kMove, count, ids, xs, ys);
    const auto elapsed = port::Clock::current().now() - before;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    // Time spent inside the receiver counts against the budget, which may go below zero: a 12 ms
    // delivery from 10.0 leaves -2.0, and touchesMoved then holds moves until flush sets 10.0
    // again.
    moveBudgetMs_ -= double(micros) / 1000.0;
}

void TouchSystem::toPoints(TouchBatch& batch) const {
    // The view hands pixels; scripts work in points, the unit of the window's inner size.
    const float scale = ScreenAdapter::getContentScale();
    // The negated comparison catches NaN too; the positions then stay in pixels. At scale 2, pixel
    // 300 becomes point 150.
    if (!(scale > 0) || !std::isfinite(scale)) return;
    const float inverse = 1.0f / scale;
    for (uint32_t i = 0; i < batch.count(); ++i) {
        batch.xs[i] *= inverse;
        batch.ys[i] *= inverse;
    }
}

// The search goes on after a free slot turned up, because the finger may be active in a later one.
// With slot 0 free and slot 1 in use, a new finger takes slot 0. The pointer lasts only until the
// next append, which can move the records.
TouchSystem::TouchRecord* TouchSystem::findRecord(uint64_t platformId, bool create, bool& created) {
    created = false;
    size_t freeSlot = records_.size();
    for (size_t i = 0; i < records_.size(); ++i) {
        TouchRecord& r = records_[i];
        if (r.active) {
            if (r.platformId == platformId) return &r;
        } else if (freeSlot == records_.size()) {
            freeSlot = i;
        }
    }
    if (!create) return nullptr;
    if (freeSlot == records_.size()) {
        TouchRecord appended;
        // The id is the slot's index and is kept when the slot is reused, so ids stay below the
        // largest number of fingers held at once.
        appended.id = records_.size();
        records_.push_back(appended);
    }
    TouchRecord& r = records_[freeSlot];
    r.active = true;
    r.movePending = false;
    r.platformId = platformId;
    ++activeCount_;
    created = true;
    return &r;
}

void TouchSystem::start(TouchRecord& record, float x, float y, double time) {
    record.x = x;
    record.y = y;
    record.minX = record.maxX = x;
    record.minY = record.maxY = y;
    record.movePending = false;
    record.startTime = time;
}

void TouchSystem::widen(TouchRecord& record, float x, float y) {
    if (x < record.minX) record.minX = x;
    else if (x > record.maxX) record.maxX = x;
    if (y < record.minY) record.minY = y;
    else if (y > record.maxY) record.maxY = y;
}

void TouchSystem::free(TouchRecord& record) {
    record.active = false;
    record.movePending = false;
    if (activeCount_ > 0) --activeCount_;
}

void TouchSystem::touchesBegan(TouchBatch& batch) {
    if (!enabled_) return;
    toPoints(batch);
    for (uint32_t i = 0; i < batch.count(); ++i) {
        bool created = false;
        TouchRecord* record = findRecord(uint64_t(batch.ids[i]), true, created);
        start(*record, batch.xs[i], batch.ys[i], batch.times[i]);
        batch.ids[i] = int64_t(record->id);
        dispatchOne(kStart, *record, batch.xs[i], batch.ys[i]);
    }
    // Decided after the whole batch: once a second finger lands it stays false while both lift, so
    // neither lift makes a click.
    singleTouch_ = activeCount_ == 1;
}

void TouchSystem::touchesMoved(TouchBatch& batch) {
    if (!enabled_) return;
    toPoints(batch);
    // The budget is looked at once: a call that starts with time left delivers all its moves.
    const bool deferred = moveBudgetMs_ <= 0.0 || movesPending_;
    movesPending_ = deferred;
    uint32_t k = 0;
    for (uint32_t i = 0; i < batch.count(); ++i) {
        const float x = batch.xs[i], y = batch.ys[i];
        bool created = false;
        TouchRecord* record = findRecord(uint64_t(batch.ids[i]), true, created);
        if (created) {
            // A finger whose start was never seen starts now.
            start(*record, x, y, batch.times[i]);
            dispatchOne(kStart, *record, x, y);
            continue;
        }
        // Only the newest position is kept, so several held moves of a finger leave flush as one.
        if (deferred) {
            record->movePending = true;
            record->x = x;
            record->y = y;
        } else if (std::fabs(record->x - x) < 0.01f && std::fabs(record->y - y) < 0.01f) {
            // Not a move: neither delivered nor stored.
        } else {
            // k never passes i, so packing the kept moves to the front overwrites only entries
            // already read. The 0.01 test above compares with the stored position, so slow drift
            // adds up: at 0.006 a step the first is dropped and the second, 0.012 away, is sent.
            batch.ids[k] = int64_t(record->id);
            batch.xs[k] = x;
            batch.ys[k] = y;
            ++k;
            record->x = x;
            record->y = y;
        }
        // Runs for dropped and held moves as well, since the click test needs the whole box.
        widen(*record, x, y);
    }
    if (k > 0 && !deferred) dispatchMoves(int32_t(k), batch.ids, batch.xs, batch.ys);
}

void TouchSystem::touchesEnded(TouchBatch& batch) {
    if (!enabled_) return;
    toPoints(batch);
    for (uint32_t i = 0; i < batch.count(); ++i) {
        const float x = batch.xs[i], y = batch.ys[i];
        bool created = false;
        TouchRecord* record = findRecord(uint64_t(batch.ids[i]), false, created);
        if (!record) continue;
        widen(*record, x, y);
        const TouchRecord ended = *record;
        dispatchOne(kEnd, ended, x, y);
        // The box covers the whole gesture: a finger that slides 15 points and comes back ends
        // where it began, yet its width of 15 rules the click out. The click follows the end event
        // with the same id and position.
        if (batch.times[i] - ended.startTime < 0.5 && singleTouch_ && ended.maxX - ended.minX < 10.0f &&
            ended.maxY - ended.minY < 10.0f) {
            dispatchOne(kClick, ended, x, y);
        }
        free(*record);
    }
}

void TouchSystem::touchesCancelled(TouchBatch& batch) {
    if (!enabled_) return;
    toPoints(batch);
    for (uint32_t i = 0; i < batch.count(); ++i) {
        bool created = false;
        TouchRecord* record = findRecord(uint64_t(batch.ids[i]), false, created);
        if (!record) continue;
        const TouchRecord cancelled = *record;
        // Freed before the event goes out, so activeCount no longer counts this finger while the
        // handler runs; the event takes its id from the copy.
        free(*record);
        dispatchOne(kCancel, cancelled, batch.xs[i], batch.ys[i]);
    }
}

void TouchSystem::cancelAll() {
    // Runs enabled or not: the application left the foreground and no finger stays down.
    for (size_t i = 0; i < records_.size(); ++i) {
        if (!records_[i].active) continue;
        const TouchRecord cancelled = records_[i];
        free(records_[i]);
        dispatchOne(kCancel, cancelled, cancelled.x, cancelled.y);
    }
    movesPending_ = false;
    activeCount_ = 0;
}

void TouchSystem::flush() {
    if (!enabled_) return;
    moveBudgetMs_ = 10.0;
    if (!movesPending_) return;
    // Cleared before the delivery, whose time comes off the fresh budget; if that uses up all 10
    // ms, the next touchesMoved holds its moves again.
    movesPending_ = false;
    TouchBatch batch(static_cast<uint32_t>(records_.size()));
    uint32_t n = 0;
    for (TouchRecord& r : records_) {
        if (!r.active || !r.movePending) continue;
        r.movePending = false;
        batch.ids[n] = int64_t(r.id);
        batch.xs[n] = r.x;
        batch.ys[n] = r.y;
        ++n;
    }
    if (n > 0) dispatchMoves(int32_t(n), batch.ids, batch.xs, batch.ys);
}

}  // namespace velto
