#pragma once
// The user centre's classes that the login window and the floating button reach: the SDK web
// page (`QNSuWebVC`, a scene of the storyboard "QNSuTabBarVC"), the password-recovery form
// (`QNSuForgetView`, from its interface file) and the tab bar (`QNSuTabBarVC`). For now they
// hold what their openers hand them and show an empty page. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "channel_sdk/ui/qn_base_vc.h"
#include "port/ui/interface_file.h"
#include "port/ui/tab_bar_controller.h"
#include "port/ui/view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// Registers the user centre's interface classes with the SDK's interface files (once).
void addUserCentreInterfaceClasses();
// The storyboard "QNSuTabBarVC" of the SDK bundle, its classes registered; null when missing.
std::shared_ptr<ui::Storyboard> suTabBarStoryboard();

class QNSuWebVC : public QNBaseVC {
public:
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    bool isShowSuperVc() const { return isShowSuperVc_; }
    void setIsShowSuperVc(bool v) { isShowSuperVc_ = v; }
    bool isShowMore() const { return isShowMore_; }
    void setIsShowMore(bool v) { isShowMore_ = v; }

private:
    std::string name_, url_;
    bool isShowSuperVc_ = false;
    bool isShowMore_ = false;
};

class QNSuForgetView : public ui::View {};

class QNSuTabBarVC : public ui::TabBarController {
public:
    QNSuTabBarVC();
    std::function<void()> logoutBlock;
    bool isShouldDismiss = false;
};

}  // namespace velto::channel_sdk
