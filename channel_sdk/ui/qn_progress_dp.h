#pragma once
// QNProgressDP: a loading indicator of nine grey dots on a ring that shrink one after the
// other (a replicated dot with one scale animation, each copy 0.7 / 9 s later than the one
// before), with an optional grey caption under the view whose trailing dots cycle three, two,
// one every 0.2 s. The ring's layers are held by the layer tree alone: after dismiss they are
// gone, and a later show has nothing to animate. Main thread only.
#include <memory>
#include <string>

#include "port/dispatch/timer.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/view.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNProgressDP : public ui::View {
public:
    // Builds the ring (nothing moves and nothing shows yet).
    explicit QNProgressDP(const ui::Rect& frame);
    ~QNProgressDP() override;
    std::string className() const override { return "QNProgressDP"; }

    // Starts the ring.
    void show();
    // Starts the ring and adds the caption "title..." 8 points below the view, with its timer.
    void showWithTitle(const std::string& title);
    // Stops and removes the ring, removes the caption and stops the timer.
    void dismiss();
    // The timer's tick: the caption's next phase.
    void changeLable();

    std::shared_ptr<ui::Label> label() const { return label_.lock(); }
    const std::string& title() const { return title_; }
    std::shared_ptr<port::Timer> timer() const { return timer_.lock(); }
    std::shared_ptr<ui::Layer> dotLayer() const { return dotLayer_.lock(); }
    std::shared_ptr<ui::ReplicatorLayer> replayer() const { return replayer_.lock(); }

private:
    void initLoadView();
    void showLoadView();
    void dimssLoadView();

    std::weak_ptr<ui::Label> label_;
    std::string title_;
    std::weak_ptr<port::Timer> timer_;
    std::weak_ptr<ui::Layer> dotLayer_;
    std::weak_ptr<ui::ReplicatorLayer> replayer_;
};

}  // namespace velto::channel_sdk
