#pragma once
// The login notice: a read-only text and a close button, the scene "QNNoticeVC" of the storyboard
// "QNUserShow". The login controller puts the server's notice into `textView`, adds the scene as
// a child and hears the close button through `noticeHiddenBlock`. Main thread only.
#include <functional>
#include <memory>

#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/text_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNNoticeVC : public ui::ViewController, public ui::InterfaceObject {
public:
    std::weak_ptr<ui::TextView> textView;
    // Given the notice controller; its owner removes it and goes on.
    std::function<void(QNNoticeVC& notice)> noticeHiddenBlock;

    void viewDidLoad() override;
    // The close button's action.
    void doCloseBtnClick();

    void connections(ui::Connections& table) override;
};

}  // namespace velto::channel_sdk
