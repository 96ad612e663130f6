// Feeds arbitrary bytes to the interface-file reader, as an interface file (with a file's owner)
// and as a storyboard (every scene made). A file either builds, logging nothing, or builds
// nothing, logs exactly one line and leaves the owner's outlets unset. What builds is laid out
// (one layout settles it: laying out again changes no frame), dumped, and its controls and
// constraint constants are worked.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/interface/interface_file.h"
#include "port/ui/views/table_view.h"

using namespace velto::port::ui;

namespace {

// A cell with outlets of several classes and an action, as the SDK's are.
class FuzzCell : public TableViewCell, public InterfaceObject {
public:
    void connections(Connections& c) override {
        c.outlet("view", view);
        c.outlet("label", label);
        c.outlet("button", button);
        c.outlet("constraint", constraint);
        c.action("tap", [this](Control&) { ++taps; });
    }
    std::weak_ptr<View> view;
    std::weak_ptr<Label> label;
    std::weak_ptr<Button> button;
    std::weak_ptr<LayoutConstraint> constraint;
    int taps = 0;
};

class FuzzController : public ViewController, public InterfaceObject {
public:
    void connections(Connections& c) override {
        c.outlet("view", outletView);
        c.outlet("constraint", constraint);
        c.action("tap", [](Control&) {});
    }
    std::weak_ptr<View> outletView;
    std::weak_ptr<LayoutConstraint> constraint;
};

class Owner : public InterfaceObject {
public:
    void connections(Connections& c) override {
        c.outlet("view", view);
        c.outlet("label", label);
        c.outlet("constraint", constraint);
        c.action("tap", [](Control&) {});
    }
    std::shared_ptr<View> view;
    std::shared_ptr<Label> label;
    std::shared_ptr<LayoutConstraint> constraint;
};

int errors = 0;

const InterfaceBundle& bundle() {
    static const InterfaceBundle* b = [] {
        InterfaceRegistry r = InterfaceRegistry::standard();
        r.registerView<FuzzCell>("FuzzCell", "TableViewCell");
        r.registerController<FuzzController>("FuzzController");
        InterfaceBundle::Options options;
        options.context.imageNamed = [](std::string_view) -> std::shared_ptr<Image> { return nullptr; };
        options.errorLog = [](const std::string&) { ++errors; };
        return new InterfaceBundle("/nonexistent", std::move(r), std::move(options));
    }();
    return *b;
}

void collect(View& v, std::vector<Control*>& controls) {
    if (auto* c = dynamic_cast<Control*>(&v)) controls.push_back(c);
    for (const auto& s : v.subviews()) collect(*s, controls);
}

void markAll(View& v) {
    v.setNeedsLayout();
    for (const auto& s : v.subviews()) markAll(*s);
}

void work(View& root) {
    root.layoutIfNeeded();
    std::string first = dumpViewTree(root);
    markAll(root);
    root.layoutIfNeeded();
    if (dumpViewTree(root) != first) std::abort();
    for (const auto& c : root.constraints()) c->setConstant(c->constant() + 1);
    root.layoutIfNeeded();
    std::vector<Control*> controls;
    collect(root, controls);
    for (Control* c : controls) c->sendActions(ControlEvent::TouchUpInside | ControlEvent::TouchDown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InterfaceBundle& b = bundle();

    errors = 0;
    Owner owner;
    auto views = b.loadNib(data, size, "fuzz.nib", &owner);
    if (views.empty()) {
        if (errors != 1 || owner.view || owner.label || owner.constraint) std::abort();
    } else {
        if (errors != 0) std::abort();
        for (auto& v : views) work(*v);
    }

    errors = 0;
    auto board = b.loadStoryboard(data, size, "fuzz.storyboard");
    if (!board) {
        if (errors != 1) std::abort();
        return 0;
    }
    if (errors != 0) std::abort();
    for (const std::string& id : board->identifiers()) {
        errors = 0;
        auto vc = board->instantiateViewControllerWithIdentifier(id);
        if (!vc) {
            if (errors != 1) std::abort();
            continue;
        }
        if (errors != 0) std::abort();
        work(*vc->view());
    }
    return 0;
}
