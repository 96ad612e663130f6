/*
 * Drives a loading ring whose layers are built once, in the constructor, and a caption made anew
 * by a titled show. A show animates the one source dot and the replicator carries that to its
 * copies; a titled show also starts a timer whose ticks step the caption, with the label's tag as
 * the phase. Layers, caption and timer are held weakly, so each use locks first and copes with an
 * object already gone.
 */
#include "channel_sdk/ui/qn_progress_dp.h"

#include <limits>

#include "port/ui/base/font.h"

namespace velto::channel_sdk {

namespace {

// The platform's grey: white 0.5.
const ui::Color kGrey = ui::Color::white(0.5, 1);
// One pass of the dot's shrinking, in single precision as the platform keeps it.
const double kDuration = double(0.7f);

}  // namespace

QNProgressDP::QNProgressDP(const ui::Rect& frame) : ui::View(frame) { initLoadView(); }

QNProgressDP::~QNProgressDP() {
    // The run loop keeps a valid timer whose block calls this view: it must not outlive it.
    if (auto t = timer_.lock()) t->invalidate();
}

void QNProgressDP::initLoadView() {
    const double bw = bounds().size.width;
    auto dot = std::make_shared<ui::Layer>();
    dot->setBackgroundColor(kGrey);
    dot->setBounds({0, 0, 13, 13});
    dot->cornerRadius = 6.5;
    dot->masksToBounds = true;
    dot->setPosition({bw * 0.5, 10});
    // At rest the dot has scale 0, so it can be seen only while an animation overrides this.
    dot->setTransform(ui::AffineTransform::scale(0, 0));
    auto ring = std::make_shared<ui::ReplicatorLayer>();
    ring->setFrame(bounds());
    ring->instanceCount = 9;
    // Nine steps of 40 degrees (0.698 rad) close the circle. Copies turn about the replicator's
    // centre, so in a 100 by 100 view the dot at y 10 gives a radius of 40.
    ring->instanceTransform = ui::AffineTransform::rotation(0.6981317007977318);
    ring->instanceDelay = double(0.7f / 9);
    ring->addSublayer(dot);
    layer().addSublayer(ring);
    dotLayer_ = dot;
    replayer_ = ring;
}

void QNProgressDP::showLoadView() {
    auto dot = dotLayer_.lock();
    if (!dot) return;
    ui::BasicAnimation a;
    a.keyPath = "transform.scale";
    a.timingFunction = ui::TimingFunction::easeInEaseOut;
    a.fromValue = 1;
    a.toValue = 0;
    a.duration = kDuration;
    a.repeatCount = std::numeric_limits<float>::max();
    dot->addAnimation(a);
}

void QNProgressDP::show() { showLoadView(); }

void QNProgressDP::showWithTitle(const std::string& title) {
    title_ = title;
    show();
    auto ring = replayer_.lock();
    const ui::Rect ringFrame = ring ? ring->frame() : bounds();
    auto caption = std::make_shared<ui::Label>();
    caption->setTextColor(kGrey);
    caption->setText(title + "...");
    caption->setFont(ui::Font::systemFont(15));
    const ui::Size fitted = caption->sizeThatFits({0, 0});
    // The width is measured with three dots, the longest form, so the later phases fit without a
    // resize.
    caption->setFrame({0, ringFrame.origin.y + ringFrame.size.height + 8, fitted.width, fitted.height});
    caption->setCenter({ringFrame.size.width / 2, caption->center().y});
    caption->setTag(0);
    addSubview(caption);
    label_ = caption;
    // The block may use this view: the destructor invalidates the timer, which drops the block.
    timer_ = port::Timer::scheduledTimer(0.2, true, [this](port::Timer&) { changeLable(); });
}

void QNProgressDP::changeLable() {
    auto caption = label_.lock();
    if (!caption) return;
    // The tag is the phase this tick writes. showWithTitle has already written three dots with tag
    // 0, so they stand for two intervals, 0.4 s, the first time.
    switch (caption->tag()) {
    case 0: caption->setText(title_ + "..."), caption->setTag(1); break;
    case 1: caption->setText(title_ + ".."), caption->setTag(2); break;
    case 2: caption->setText(title_ + "."), caption->setTag(0); break;
    default: break;
    }
}

void QNProgressDP::dimssLoadView() {
    // The dot comes first: removing the ring may release both layers.
    if (auto dot = dotLayer_.lock()) dot->removeAllAnimations();
    if (auto ring = replayer_.lock()) ring->removeFromSuperlayer();
}

void QNProgressDP::dismiss() {
    dimssLoadView();
    if (auto caption = label_.lock()) caption->removeFromSuperview();
    if (auto t = timer_.lock()) t->invalidate();
    timer_.reset();
}

}  // namespace velto::channel_sdk
