#pragma once
// The app's root controller: it shows the runtime's root view, hides the status bar and turns
// to every orientation but upside down.
#include <memory>

#include "port/ui/core/view_controller.h"

namespace velto::app {

class ViewController : public port::ui::ViewController {
public:
    // The controller with view as its view.
    static std::shared_ptr<ViewController> initWithEAGLView(std::shared_ptr<port::ui::View> view);

    bool prefersStatusBarHidden() const override { return true; }
    bool shouldAutorotate() const override { return true; }
    port::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;
};

}  // namespace velto::app
