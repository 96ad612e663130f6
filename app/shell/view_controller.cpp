/*
 * Makes the root controller around a view the caller supplies.
 */
#include "app/shell/view_controller.h"

namespace velto::app {

std::shared_ptr<ViewController> ViewController::initWithEAGLView(std::shared_ptr<port::ui::View> view) {
    auto controller = std::make_shared<ViewController>();
    controller->setView(std::move(view));
    return controller;
}

port::ui::InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const {
    // 26 is 2 + 8 + 16, portrait and both landscapes, without upside down's 4.
    return port::ui::OrientationMask::AllButUpsideDown;  // 26
}

}  // namespace velto::app
