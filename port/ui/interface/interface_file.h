#pragma once
// Interface files and storyboards: view trees described in XML property lists in a resource
// folder (the channel SDK's is "VEVAR.bundle"), read through port/device's plist reader and
// built from a registry of view and controller classes with their named properties. The SDK's
// `ViewFromXib`, its storyboard scenes and its table cells call it; it calls the registry's
// factories and setters, the owner's outlet and action tables, and the caller's image lookup
// and error log. A file that names anything unknown, or holds a wrong shape, builds nothing,
// sets no outlet and logs one error naming the file and the item. Main thread only.
//
// Format. An interface file is "<name>.nib" (name: the class it serves), a storyboard
// "<name>.storyboard"; both hold a property-list dictionary.
//   interface file: { "objects": [view, ...]      the top-level views, in order (at least one)
//                     "outlets": {outlet: id} }   the file's owner's outlets (optional)
//   storyboard:     { "scenes": [scene, ...],     at least one
//                     "initial": identifier }     the initial scene (optional)
//   scene:          { "identifier": text, "class": controller class,
//                     "view": view,               the controller's root view
//                     "outlets": {outlet: id} }   the controller's outlets (optional)
//   view:           { "class": text               a registered view class (required)
//                     "id": text                  unique in the file; also the view's name
//                     "frame": [x, y, w, h]       numbers
//                     "tag": integer
//                     "properties": {name: value} the class's setters (InterfaceRegistry)
//                     "outlets": {outlet: id}     outlets of this view, when its class takes some
//                     "actions": [{"event": e, "action": name, "target": id}]
//                                                 controls only; target: an id in the file whose
//                                                 object takes actions, default the owner (the
//                                                 file's owner, or the scene's controller)
//                     "constraints": [constraint] this view's, applied in file order
//                     "subviews": [view, ...] }   (a cell's go into its content view)
//   constraint:     { "attribute": a,             left right top bottom width height centerX centerY
//                     "to": id or "superview",    absent: a size set to the constant
//                     "toAttribute": a,           default: the same attribute
//                     "multiplier": number,       default 1
//                     "constant": number,         default 0
//                     "id": text }                to bind the constraint to an outlet
//   events: touchDown touchDragInside touchDragOutside touchUpInside touchUpOutside touchCancel
//           valueChanged editingDidBegin editingChanged editingDidEnd editingDidEndOnExit
// A file is a property list (XML; the reader takes binary too). Property values: numbers
// (integer or real), booleans, texts; colours "#RRGGBB" or "#RRGGBBAA"; fonts {"family":
// text, "size": number, "weight": "regular"|"bold"} (family absent: the system font); per-state
// values (button titles, colours, images and background images) a value for the normal
// state or {"normal"|"highlighted"|"disabled"|"selected": value}; images by name through the
// caller's lookup; insets [top, left, bottom, right]; sizes [w, h].
// A constraint reads views (the related view and, for positions, the views between it, the
// item's superview and their common ancestor) only after every constraint that sets them on
// that axis: the order in the file is the order of application, so one pass settles a layout
// and cycles cannot be written. Top-level views take only size constraints. Limits: views
// nested 64 deep, 10,000 views and 10,000 constraints a file, files of 4 MiB.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "port/base/value.h"
#include "port/ui/base/geometry.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/views/control.h"

namespace velto::port::ui {

// What property setters may use beyond the value.
struct InterfaceContext {
    // Images by name (the SDK's bundle lookup); null when the caller gave none.
    std::function<std::shared_ptr<Image>(std::string_view name)> imageNamed;
};

// --- readers of property values, for setters ---------------------------------------------------
std::optional<double> interfaceNumber(const Value& v);  // integer or real, finite
std::optional<Color> interfaceColor(const Value& v);
std::optional<FontRef> interfaceFont(const Value& v);
std::optional<EdgeInsets> interfaceInsets(const Value& v);
std::optional<Size> interfaceSize(const Value& v);
std::optional<ControlState> controlStateNamed(std::string_view name);
std::optional<ControlEvent> controlEventNamed(std::string_view name);
// Calls set for each state of a per-state value; the first error (from set, or a bad state
// name or shape) is returned, empty when every state was set.
std::string forEachControlState(const Value& v,
                                const std::function<std::string(ControlState, const Value&)>& set);

// The classes an interface file may name. standard() holds port/ui's views and the plain view
// controller with their properties; the SDK adds its classes to its own copy, and other modules
// of port/ui add setters for their kinds where standard() is built.
class InterfaceRegistry {
public:
    using ViewFactory = std::function<std::shared_ptr<View>()>;
    using ControllerFactory = std::function<std::shared_ptr<ViewController>()>;
    // Returns an error text (empty: set).
    using PropertySetter = std::function<std::string(View&, const Value&, const InterfaceContext&)>;

    static InterfaceRegistry standard();

    // base: the class whose properties (and subview container) this one inherits; it must be
    // registered already ("" for none). False when the name is taken or the base unknown.
    bool registerView(std::string name, std::string base, ViewFactory make);
    template <class T>
    bool registerView(std::string name, std::string base) {
        return registerView(std::move(name), std::move(base), [] { return std::make_shared<T>(); });
    }
    bool registerController(std::string name, ControllerFactory make);
    template <class T>
    bool registerController(std::string name) {
        return registerController(std::move(name), [] { return std::make_shared<T>(); });
    }
    // A property of the class and the classes based on it; T is the C++ class the setter works
    // on. Replaces an earlier setter of the same name on that class.
    template <class T>
    bool registerProperty(std::string_view kind, std::string name,
                          std::function<std::string(T&, const Value&, const InterfaceContext&)> set) {
        return addSetter(kind, std::move(name), [set = std::move(set)](View& v, const Value& value,
                                                                      const InterfaceContext& ctx) {
            auto* t = dynamic_cast<T*>(&v);
            return t ? set(*t, value, ctx) : std::string("not available on ") + v.className();
        });
    }
    // Where the file's subviews of a view of this class go (a cell: its content view); null
    // from the function means the view itself.
    using Container = std::function<std::shared_ptr<View>(View&)>;
    bool setSubviewContainer(std::string_view kind, Container container);

    bool hasView(std::string_view name) const { return views_.count(name) != 0; }
    bool hasController(std::string_view name) const { return controllers_.count(name) != 0; }
    std::shared_ptr<View> makeView(std::string_view name) const;
    std::shared_ptr<ViewController> makeController(std::string_view name) const;
    // Looks through the class and its bases; null when none has it.
    const PropertySetter* findProperty(std::string_view kind, std::string_view property) const;
    // Null: the view itself.
    std::shared_ptr<View> subviewContainer(std::string_view kind, View& view) const;

private:
    bool addSetter(std::string_view kind, std::string name, PropertySetter set);
    struct ViewClass {
        std::string base;
        ViewFactory make;
        std::map<std::string, PropertySetter, std::less<>> properties;
        Container container;
    };
    std::map<std::string, ViewClass, std::less<>> views_;
    std::map<std::string, ControllerFactory, std::less<>> controllers_;
};

// The outlets and actions an object offers to interface files. An outlet takes one object of
// the file: a view of class T (or a subclass) or a layout constraint; an action is run with the
// control that sent it. Outlets are set after the whole file is built and checked.
class Connections {
public:
    template <class T>
    void outlet(std::string name, std::function<void(const std::shared_ptr<T>&)> set) {
        static_assert(std::is_base_of_v<View, T> || std::is_same_v<T, LayoutConstraint>);
        addOutlet(std::move(name), [set = std::move(set)](const std::shared_ptr<View>& view,
                                                          const std::shared_ptr<LayoutConstraint>& c)
                                       -> std::function<void()> {
            std::shared_ptr<T> p;
            if constexpr (std::is_same_v<T, LayoutConstraint>) p = c;
            else p = std::dynamic_pointer_cast<T>(view);
            if (!p) return {};
            return [set, p] { set(p); };
        });
    }
    // Outlets into a field (weak, as the platform's usually are, or strong).
    template <class T>
    void outlet(std::string name, std::weak_ptr<T>& slot) {
        outlet<T>(std::move(name), [&slot](const std::shared_ptr<T>& p) { slot = p; });
    }
    template <class T>
    void outlet(std::string name, std::shared_ptr<T>& slot) {
        outlet<T>(std::move(name), [&slot](const std::shared_ptr<T>& p) { slot = p; });
    }
    void action(std::string name, std::function<void(Control& sender)> handler);

    // Used by the loader: a committer for the object, or empty when the outlet cannot take it.
    using OutletBinder = std::function<std::function<void()>(const std::shared_ptr<View>&,
                                                             const std::shared_ptr<LayoutConstraint>&)>;
    const OutletBinder* findOutlet(std::string_view name) const;
    const std::function<void(Control&)>* findAction(std::string_view name) const;

private:
    void addOutlet(std::string name, OutletBinder bind);
    std::map<std::string, OutletBinder, std::less<>> outlets_;
    std::map<std::string, std::function<void(Control&)>, std::less<>> actions_;
};

// Implemented by the classes that have outlets or actions, or want to hear that they were
// built from a file: a file's owner, a storyboard scene's controller, a view of a file.
class InterfaceObject {
public:
    virtual ~InterfaceObject() = default;
    virtual void connections(Connections& /*table*/) {}
    // After every object of the file is built and every outlet is set.
    virtual void awakeFromNib() {}
};

class Storyboard;

// A folder of interface files and storyboards, with the registry that builds them.
class InterfaceBundle {
public:
    struct Options {
        InterfaceContext context;
        // One line per failure; standard error ("[velto.ui] ...") when empty.
        std::function<void(const std::string& message)> errorLog;
    };
    static constexpr uint64_t kMaxFileSize = 4u << 20;
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxViews = 10000;
    static constexpr size_t kMaxConstraints = 10000;

    InterfaceBundle(std::string folder, InterfaceRegistry registry, Options options = {});

    const std::string& folder() const { return folder_; }
    const InterfaceRegistry& registry() const { return registry_; }

    // "<folder>/<name>.nib": the top-level views in file order, or none. owner (may be null)
    // takes the file's "outlets" and the actions aimed at it; it must outlive the views' actions.
    std::vector<std::shared_ptr<View>> loadNibNamed(std::string_view name, InterfaceObject* owner) const;
    // "<folder>/<name>.storyboard", checked whole; null when it cannot be used.
    std::shared_ptr<Storyboard> storyboardWithName(std::string_view name) const;

    // The same from bytes; file names the input in errors.
    std::vector<std::shared_ptr<View>> loadNib(const void* bytes, size_t size, std::string_view file,
                                               InterfaceObject* owner) const;
    std::shared_ptr<Storyboard> loadStoryboard(const void* bytes, size_t size, std::string_view file) const;

    void logError(std::string_view file, const std::string& message) const;

private:
    friend class Storyboard;
    std::string folder_;
    InterfaceRegistry registry_;
    Options options_;
};

struct InterfaceDocument;

// A storyboard's scenes; each instantiation builds a new controller with its view.
class Storyboard {
public:
    ~Storyboard();
    // A new controller of the scene (its view built, its outlets set; the view is installed when
    // the controller first loads it), or null (logged) when the scene is unknown or cannot be
    // built.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(std::string_view identifier) const;
    std::shared_ptr<ViewController> instantiateInitialViewController() const;
    std::vector<std::string> identifiers() const;

private:
    friend class InterfaceBundle;
    Storyboard(const InterfaceBundle& bundle, std::string file, std::unique_ptr<InterfaceDocument> doc);
    std::shared_ptr<ViewController> build(size_t scene) const;
    // A copy of what the bundle had when the storyboard was read.
    InterfaceBundle bundle_;
    std::string file_;
    std::unique_ptr<InterfaceDocument> doc_;
};

}  // namespace velto::port::ui
