/*
 * Keeps the tree of display nodes: their transforms, their order, their links to masks and
 * filters, and the flags that say what must be drawn again. A node enters the shared id table when
 * it is built and leaves it when destroyed, and commands reach it by that id. Setters store a
 * value and pass a dirty mark up through the parents, while the local matrix is rebuilt later,
 * when it is next asked for. Containers link to their children without owning them, whereas a
 * sprite owns its inner shape. World matrices and bounds are computed on request from the current
 * tree, using static working data, so calls must stay on one thread.
 */
#include "runtime/render/display/model/display_node.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/logger.h"
#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/model/display_text.h"

namespace velto {

namespace {

constexpr float kDegToRad = 0.017453292f;

// Brings fmod(value, 360) into -180 ... 180.
double wrapDegrees(double value) {
    // fmod keeps the sign of its input, so r lies strictly between -360 and 360 and one correction
    // is enough: 270 becomes -90 and -190 becomes 170.
    double r = std::fmod(value, 360.0);
    if (r > 180) r -= 360;
    else if (r < -180) r += 360;
    return r;
}

// Sets the stage flag of a whole subtree without recursion: containers flip their own flag and
// hand on to their children, leaves run their own stage operation.
void stageWalk(NrContainer* top, bool add) {
    std::vector<NrDisplayObject*> stack{top};
    while (!stack.empty()) {
        NrDisplayObject* v = stack.back();
        stack.pop_back();
        if (v->isContainer()) {
            // The flag is set directly because calling a container's own stage operation would
            // start another walk from here.
            v->onStage = add ? 1 : 0;
            auto& ch = static_cast<NrContainer*>(v)->children;
            // Pushed last to first so that the children come off the stack in list order.
            for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
        } else if (add) {
            v->onAddToStage();
        } else {
            v->onRemoveFromStage();
        }
    }
}

}  // namespace

// A function-local static is built on first use, so the table exists before the first node
// registers in it.
IdTable& nodeTable() {
    static IdTable table;
    return table;
}

// ---- NrDisplayObject -------------------------------------------------------------------------

NrDisplayObject::NrDisplayObject(uint32_t k) : kind(k) { id = nodeTable().add(this); }

// Cuts the links that could still lead to this node: the id, both sides of the mask pair, the
// parent's list and the holder's root. Derived parts are already gone here, so the virtual
// onRemoveFromStage that removeChild may call resolves to the base version, which just clears the
// flag.
NrDisplayObject::~NrDisplayObject() {
    nodeTable().remove(id);
    if (maskedNode) maskedNode->mask = nullptr;
    if (mask) mask->maskedNode = nullptr;
    // A node masking itself must not be read after the first link is cut.
    mask = nullptr;
    maskedNode = nullptr;
    if (parent) parent->removeChild(this);
    if (cacheTarget) releaseCacheTarget(cacheTarget);
    cacheTarget = nullptr;
    if (DisplayListHolder* holder = DisplayListHolder::current(); holder && holder->root == this)
        holder->root = nullptr;
}

// True when the 2x2 part differs from the identity; position does not count.
void NrDisplayObject::updateHasTransform() {
    hasTransform = !(scaleX == 1 && scaleY == 1 && skewX == 0 && skewY == 0);
}

// Takes the matrix as given and derives scale, skew and rotation from it, so that a later
// setScaleX or setRotation can rebuild from matching values. A quarter turn (0, 1, -1, 0) gives
// scales of 1, both skews 90 degrees and rotation 90.
void NrDisplayObject::setMatrix(float a, float b, float c, float d, float tx, float ty) {
    constexpr double kPi = 3.14159265358979323846;
    matrix.a = a;
    matrix.b = b;
    matrix.c = c;
    matrix.d = d;
    x = tx;
    y = ty;
    // The stored entries are already current; leaving the flag set would make getLocalMatrix
    // replace them with values rebuilt from the derived angles, with rounding error.
    matrixDirty = 0;
    hasTransform = !(a == 1 && b == 0 && c == 0 && d == 1);
    scaleX = b == 0 ? a : std::sqrt(a * a + b * b) * (a * d - b * c < 0 ? -1 : 1);
    scaleY = c == 0 ? d : std::sqrt(c * c + d * d) * (d * a - c * b < 0 ? -1 : 1);
    // Measured from the y axis, hence the quarter turn taken off or added. With c = -1 and d = 0
    // the angle is π, less π/2, which gives a skew of π/2.
    double sx = std::atan2(double(d), double(c));
    skewX = float(d >= 0 ? sx - kPi / 2 : sx + kPi / 2);
    double sy = std::atan2(double(b), double(a));
    skewY = float(a < 0 ? sy - kPi : sy);
    skewXDegrees = float(wrapDegrees(double(skewX) * 180 / kPi));
    skewYDegrees = float(wrapDegrees(double(skewY) * 180 / kPi));
    rotation = skewYDegrees;
}

void NrDisplayObject::setWidth(float value) {
    explicitWidth = value;
    markDirty(this, true);
}
void NrDisplayObject::setHeight(float value) {
    explicitHeight = value;
    markDirty(this, true);
}
float NrDisplayObject::getWidth() { return explicitWidth; }
float NrDisplayObject::getHeight() { return explicitHeight; }
void NrDisplayObject::setSortableChildren(bool flag) { sortableChildren = flag ? 1 : 0; }
void NrDisplayObject::onAddToStage() { onStage = 1; }
void NrDisplayObject::onRemoveFromStage() { onStage = 0; }
// A plain node has no content of its own, so the rectangle keeps what the caller put in it.
void NrDisplayObject::measureContentBounds(NrRect&, bool) {}
void NrDisplayObject::measureChildrenBounds(NrRect&) {}

void NrDisplayObject::setX(float v) {
    // matrixDirty stays as it is, because getLocalMatrix copies x and y on each call and rebuilds
    // just the 2x2 part.
    x = v;
    markDirty(this, false);
}
void NrDisplayObject::setY(float v) {
    y = v;
    // In modes 1 and 2 the parent's list is ordered by y, so the child has to move as soon as its
    // y changes.
    if (parent && (parent->childSortMode == 1 || parent->childSortMode == 2))
        parent->repositionChild(this);
    markDirty(this, false);
}
void NrDisplayObject::setRotation(float degrees) {
    if (degrees == rotation) return;
    // Both skews turn by the same difference, which keeps any skew between the axes. Going from 30
    // to 90 degrees adds about 1.047 radians to each.
    float d = (degrees - rotation) * kDegToRad;
    skewX += d;
    skewY += d;
    rotation = degrees;
    matrixDirty = 1;
    updateHasTransform();
    markDirty(this, false);
}
void NrDisplayObject::setScaleX(float v) {
    scaleX = v;
    matrixDirty = 1;
    updateHasTransform();
    markDirty(this, false);
}
void NrDisplayObject::setScaleY(float v) {
    scaleY = v;
    matrixDirty = 1;
    updateHasTransform();
    markDirty(this, false);
}
void NrDisplayObject::setSkewX(float degrees) {
    if (degrees == skewXDegrees) return;
    // The degrees are kept as given, for the equality test above, and just the radians are
    // wrapped: 270 is stored as 270 but applied as -90.
    skewXDegrees = degrees;
    skewX = float(wrapDegrees(degrees)) * kDegToRad;
    matrixDirty = 1;
    updateHasTransform();
    markDirty(this, false);
}
void NrDisplayObject::setSkewY(float degrees) {
    if (degrees == skewYDegrees) return;
    skewYDegrees = degrees;
    skewY = float(wrapDegrees(degrees)) * kDegToRad;
    matrixDirty = 1;
    updateHasTransform();
    markDirty(this, false);
}
void NrDisplayObject::setAlpha(float v) {
    alpha = v;
    markDirty(this, false);
}
void NrDisplayObject::setAnchorOffsetX(float v) {
    anchorOffsetX = v;
    markDirty(this, false);
}
void NrDisplayObject::setAnchorOffsetY(float v) {
    anchorOffsetY = v;
    markDirty(this, false);
}
void NrDisplayObject::setVisible(bool v) {
    visible = v ? 1 : 0;
    markDirty(this, false);
}
void NrDisplayObject::setBlendMode(uint32_t mode) {
    blendMode = mode;
    markDirty(this, false);
}
void NrDisplayObject::setMaskRect(float x0, float y0, float w, float h) {
    maskRect = {x0, y0, w, h};
    markDirty(this, true);
}
void NrDisplayObject::setScrollRect(float x0, float y0, float w, float h) {
    scrollRect = {x0, y0, w, h};
    markDirty(this, true);
}

// Keeps mask and maskedNode as a matching pair, which the destructor and markDirty rely on. -1
// dissolves the pair; an id that finds no node leaves it untouched, though the node is still
// marked dirty.
void NrDisplayObject::setMask(int32_t maskId) {
    if (maskId == -1) {
        if (mask) {
            mask->maskedNode = nullptr;
            mask = nullptr;
        }
    } else if (NrDisplayObject* m = findNode(uint32_t(maskId))) {
        // Both old pairs are dissolved first: a mask that kept pointing at its previous node
        // would mark, and be drawn for, a node that no longer uses it.
        if (mask) {
            mask->maskedNode = nullptr;
            mask = nullptr;
        }
        if (m->maskedNode) {
            m->maskedNode->mask = nullptr;
            m->maskedNode = nullptr;
        }
        mask = m;
        m->maskedNode = this;
    }
    markDirty(this, true);
}

void NrDisplayObject::setFilters(const uint32_t* filterIds, uint32_t count) {
    if (count > kNrMaxNodeFilters) {
        nativeLog(LogError, "setFilters: node %u given %u filters, more than %u; only the first %u are kept",
                  id, count, kNrMaxNodeFilters, kNrMaxNodeFilters);
        count = kNrMaxNodeFilters;
    }
    filters.resize(count);
    // An id that finds no filter leaves a null entry, which measureBounds skips. The pointers are
    // looked up once, here, and not again at measuring time.
    for (uint32_t k = 0; k < count; ++k) filters[k] = findFilter(filterIds[k]);
    markDirty(this, true);
}

// Switching on makes no target here but marks the node dirty. Switching off gives the target back
// and clears the pointer, so the destructor does not release it a second time.
void NrDisplayObject::setCacheAsBitmap(bool on) {
    if (on == (cacheAsBitmap != 0)) return;
    if (on) {
        dirty = 1;
        cacheAsBitmap = 1;
        return;
    }
    if (cacheTarget) releaseCacheTarget(cacheTarget);
    cacheTarget = nullptr;
    cacheAsBitmap = 0;
}

void NrDisplayObject::setZIndex(float v) {
    zIndex = v;
    // The whole list is sorted again rather than one child moved; the sort is stable, so children
    // with equal zIndex keep their order.
    if (parent && !parent->children.empty() && parent->sortableChildren) parent->sortChildren();
}

void NrDisplayObject::setTint(uint32_t rgb) {
    // Swaps the red and blue bytes and drops anything above 24 bits: 0xFF8040 becomes 0x4080FF.
    tint = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

void NrDisplayObject::setSmoothing(bool) { markDirty(this, false); }

// Rebuilds the 2x2 part when a scale or skew has changed since the last call, and refreshes the
// translation each time. The reference is to the node's own matrix, so later calls can change what
// it shows.
const NrMatrix& NrDisplayObject::getLocalMatrix() {
    if (matrixDirty) {
        matrixDirty = 0;
        NrMatrix m = matrixFromScaleSkew(scaleX, scaleY, skewX, skewY);
        matrix.a = m.a;
        matrix.b = m.b;
        matrix.c = m.c;
        matrix.d = m.d;
    }
    matrix.tx = x;
    matrix.ty = y;
    return matrix;
}

const NrMatrix& NrDisplayObject::getWorldMatrix() {
    // From the top down, so a deep chain costs no stack; every ancestor's worldMatrix is
    // refreshed on the way, as a recursive walk would leave it.
    static std::vector<NrDisplayObject*> chain;  // main thread only; reused, not reallocated
    chain.clear();
    // The climb ends because addChildAt refuses to place a container inside itself or its
    // descendants.
    for (NrDisplayObject* v = this; v; v = v->parent) chain.push_back(v);
    NrMatrix w;
    bool first = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        NrDisplayObject* v = *it;
        w = first ? v->getLocalMatrix() : multiplyMatrix(w, v->getLocalMatrix());
        first = false;
        // The scroll origin and the anchor both move the content back: a scrollRect x of 10 with
        // an anchor of 5 shifts it by -15 in the node's own space. The shift is multiplied on the
        // right so that it applies before the node's transform.
        if (v->scrollRectSet())
            w = multiplyMatrix(w, NrMatrix::translate(-v->scrollRect.x - v->anchorOffsetX,
                                                      -v->scrollRect.y - v->anchorOffsetY));
        else if (v->anchorOffsetX != 0 || v->anchorOffsetY != 0)
            w = multiplyMatrix(w, NrMatrix::translate(-v->anchorOffsetX, -v->anchorOffsetY));
        v->worldMatrix = w;
    }
    return worldMatrix;
}

// ---- NrContainer -----------------------------------------------------------------------------

NrContainer::~NrContainer() {
    // The children outlive the container, so each must forget its parent; otherwise its own
    // destructor would call removeChild on freed memory.
    for (NrDisplayObject* child : children) {
        child->parent = nullptr;
        child->depth = 0;
        // A detached subtree is off the stage: its bitmaps leave their textures' user lists.
        if (child->onStage) child->onRemoveFromStage();
    }
    children.clear();
}

// Turning sorting off leaves the children in their present order.
void NrContainer::setSortableChildren(bool flag) {
    sortableChildren = flag ? 1 : 0;
    if (flag) sortChildren();
}

void NrContainer::onAddToStage() { stageWalk(this, true); }
void NrContainer::onRemoveFromStage() { stageWalk(this, false); }

// Detaches the child without destroying it. The container is marked dirty even when the child was
// not in its list.
void NrContainer::removeChild(NrDisplayObject* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end()) {
        children.erase(it);
        child->parent = nullptr;
        child->depth = 0;
        if (child->onStage) child->onRemoveFromStage();
    }
    markDirty(this, true);
}

bool NrContainer::addChildAt(NrDisplayObject* child, int32_t index) {
    // A container inside itself or inside its own child would make every walk up the tree
    // endless; an inner shape belongs to its sprite and is drawn as the sprite's content.
    const char* refusal = nullptr;
    if (child == this) refusal = "the container itself";
    else if (child->isInnerShape) refusal = "a sprite's inner shape";
    else
        for (NrDisplayObject* v = parent; v; v = v->parent)
            if (v == child) {
                refusal = "an ancestor of the container";
                break;
            }
    if (refusal) {
        nativeLog(LogError, "addChildAt: node %u refused as a child of %u (%s)", child->id, id,
                  refusal);
        return false;
    }
    // Detaching comes before the count is taken, so within one parent the index refers to the list
    // without the child: moving A to 2 in A, B, C gives B, C, A.
    if (child->parent) child->parent->removeChild(child);
    int64_t n = int64_t(children.size());
    // An index out of range lands at the nearest end: -1 goes to the front, and one past the size
    // is appended.
    int64_t at = std::clamp<int64_t>(index, 0, n);
    children.insert(children.begin() + at, child);
    child->parent = this;
    child->depth = depth + 1;
    // In the y-sorted modes the requested index gives way to the child's y.
    repositionChild(child);
    // Runs after the child is linked in, so a whole subtree joins the stage together with its
    // parent.
    if (onStage) child->onAddToStage();
    markDirty(this, true);
    return true;
}

void NrContainer::swapChild(int32_t i, int32_t j) {
    // In the sorted modes a manual swap would break the order that repositionChild relies on.
    if (childSortMode != 0) return;
    int64_t n = int64_t(children.size());
    if (i < 0 || j < 0 || i >= n || j >= n) return;
    std::swap(children[size_t(i)], children[size_t(j)]);
    markDirty(this, true);
}

void NrContainer::setChildrenSortMode(uint32_t mode) {
    // The mode is stored even for an empty container, so that children added later are placed by
    // it.
    childSortMode = mode;
    if (children.empty()) return;
    if (mode == 1)
        std::stable_sort(children.begin(), children.end(),
                         [](auto* l, auto* r) { return l->y < r->y; });
    else if (mode == 2)
        std::stable_sort(children.begin(), children.end(),
                         [](auto* l, auto* r) { return l->y > r->y; });
    else if (mode == 3)
        sortChildren();
}

void NrContainer::sortChildren() {
    std::stable_sort(children.begin(), children.end(),
                     [](auto* l, auto* r) { return l->zIndex < r->zIndex; });
}

// Moves one child whose y has changed, taking the rest of the list as already sorted, which saves
// a full sort. With mode 1 and y values 1, 3, 5, 2, the last child fails against 5, the scan stops
// at index 1, and the rotation gives 1, 2, 3, 5.
void NrContainer::repositionChild(NrDisplayObject* child) {
    if (childSortMode != 1 && childSortMode != 2) return;
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    const bool up = childSortMode == 1;
    // before(a, b): a belongs in front of b.
    auto before = [up](float a, float b) { return up ? a < b : a > b; };
    size_t n = children.size(), i = size_t(it - children.begin());
    float cy = child->y;
    if (i > 0 && before(cy, children[i - 1]->y)) {
        size_t j = 0;
        while (j < i && !before(cy, children[j]->y)) ++j;
        std::rotate(children.begin() + j, children.begin() + i, children.begin() + i + 1);
    } else if (i + 1 < n && before(children[i + 1]->y, cy)) {
        // Scanning from the back stops at the last child that belongs in front, and the rotation
        // drops the moved child right behind it, ahead of children with an equal y.
        size_t j = n - 1;
        while (j > i && !before(children[j]->y, cy)) --j;
        std::rotate(children.begin() + i, children.begin() + i + 1, children.begin() + j + 1);
    }
}

// Widens r, which arrives holding the container's own content, to take in its children. Content 0
// to 10 and a child from -5 to 5 give x -5 and width 15.
void NrContainer::measureChildrenBounds(NrRect& r) {
    if (children.empty()) return;
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    auto add = [&](const NrRect& c) {
        // Written as a negated test so that a NaN size is rejected along with empty and negative
        // ones.
        if (!(c.width > 0 && c.height > 0)) return;
        if (!any) {
            minX = c.x;
            minY = c.y;
            maxX = c.x + c.width;
            maxY = c.y + c.height;
            any = true;
            return;
        }
        minX = std::min(minX, c.x);
        minY = std::min(minY, c.y);
        maxX = std::max(maxX, c.x + c.width);
        maxY = std::max(maxY, c.y + c.height);
    };
    add(r);
    // Each child is measured in its own space, less its anchor, and then mapped into this
    // container's space by its local matrix.
    for (NrDisplayObject* child : children)
        add(transformBounds(child->getLocalMatrix(), measureBounds(child, true)));
    r = any ? NrRect{minX, minY, maxX - minX, maxY - minY} : NrRect{};
}

// ---- NrSprite --------------------------------------------------------------------------------

NrSprite::NrSprite() : NrContainer(kNrSprite) {
    // The inner shape has its own id but carries the sprite's as ownerId. It is not put in the
    // children list, so child indexes do not count it.
    ownerId = id;
    innerShape = new NrShape();
    innerShape->isInnerShape = true;
    innerShape->ownerId = id;
}

NrSprite::~NrSprite() { delete innerShape; }

void NrSprite::measureContentBounds(NrRect& r, bool subtractAnchor) {
    innerShape->measureContentBounds(r, subtractAnchor);
}

// ---- free functions --------------------------------------------------------------------------

void markDirty(NrDisplayObject* node, bool markSelf) {
    if (markSelf) node->dirty = 1;
    // The climb stops at the first dirty ancestor and takes those above it as marked already,
    // which keeps repeated setter calls cheap.
    for (NrDisplayObject* p = node->parent; p && !p->dirty; p = p->parent) p->dirty = 1;
    // A change in a mask alters what the masked node shows, so this second climb starts at that
    // node itself.
    for (NrDisplayObject* p = node->maskedNode; p && !p->dirty; p = p->parent) p->dirty = 1;
}

bool destroyNode(uint32_t id, DisplayListHolder*) {
    NrDisplayObject* node = findNode(id);
    // The inner shape lives and dies with its sprite; an id naming it must not free it under
    // the sprite.
    if (!node || node->isInnerShape) return false;
    // The script object can outlive the node, so its pointer is cleared first; nativeId then
    // answers -1.
    if (node->handle) node->handle->node = nullptr;
    node->handle = nullptr;
    delete node;
    return true;
}

NrDisplayObject* makeNodeForType(int32_t type, DisplayListHolder* holder) {
    switch (type) {
        case 0: return new NrContainer();
        case 1: return new NrBitmap();
        case 7: return new NrTextField();
        case 8: {
            auto* shape = new NrShape();
            // A shape on its own is its own owner, unlike a sprite's inner shape, which carries
            // the sprite's id.
            shape->ownerId = shape->id;
            return shape;
        }
        case 9: return new NrSprite();
        case 11: return new NrBitmapBatch();
        case 12: return new NrMesh();
        case 13: {
            auto* root = new NrContainer();
            // The root starts on the stage, so whatever is added below it is put on the stage by
            // addChildAt. A newer root replaces the holder's pointer without destroying the older
            // one.
            root->onStage = 1;
            if (holder) holder->root = root;
            return root;
        }
        case 14: return new NrArmatureDisplay();
        default: return nullptr;
    }
}

NrMatrix getRelativeMatrix(NrDisplayObject* node, NrDisplayObject* ancestor, NrMatrix m) {
    ancestor->inverseWorldMatrix = invertMatrix(ancestor->getWorldMatrix());
    const NrMatrix& inv = ancestor->inverseWorldMatrix;
    // A zero a or d sends the work to the climb below. That covers an ancestor scaled to nothing,
    // whose inverse is all zeros, and also an exact quarter turn, whose inverse has zeros there.
    // The m passed in is then dropped and rebuilt from local matrices.
    if (inv.a != 0 && inv.d != 0) return multiplyMatrix(inv, m);
    m = NrMatrix();
    for (NrDisplayObject* v = node; v && v->depth > ancestor->depth; v = v->parent) {
        if (v->scrollRectSet())
            m = multiplyMatrix(NrMatrix::translate(-v->scrollRect.x, -v->scrollRect.y), m);
        // Each parent's matrix goes on the left because it applies after everything below it.
        m = multiplyMatrix(v->getLocalMatrix(), m);
    }
    return m;
}

// When the world matrix cannot be inverted, a diagonal one sends the point to 0, 0 and another
// singular one returns it unchanged.
void globalToLocal(NrDisplayObject* node, float gx, float gy, float& outX, float& outY) {
    node->inverseWorldMatrix = invertMatrix(node->getWorldMatrix());
    const NrMatrix& i = node->inverseWorldMatrix;
    outX = i.a * gx + i.c * gy + i.tx;
    outY = i.b * gx + i.d * gy + i.ty;
}

// With a node at x 10 and scale 2, local x 3 becomes 16, and globalToLocal takes 16 back to 3.
void localToGlobal(NrDisplayObject* node, float lx, float ly, float& outX, float& outY) {
    const NrMatrix& w = node->getWorldMatrix();
    outX = w.a * lx + w.c * ly + w.tx;
    outY = w.b * lx + w.d * ly + w.ty;
}

NrRect measureBounds(NrDisplayObject* node, bool subtractAnchor) {
    // Measuring recurses through the children; a chain deeper than any real scene stops here
    // rather than at the end of the stack.
    static int level = 0;
    static bool reported = false;
    // Returns before level is raised, so the count stays balanced with the decrement after
    // measuring.
    if (level >= kNrMaxTreeDepth) {
        if (!reported) {
            reported = true;
            nativeLog(LogError, "display list deeper than %d levels: bounds below are not measured",
                      kNrMaxTreeDepth);
        }
        return {};
    }
    ++level;
    node->scratchBounds = {};
    // Content goes first because measureChildrenBounds widens the rectangle it is given.
    node->measureContentBounds(node->scratchBounds, subtractAnchor);
    node->measureChildrenBounds(node->scratchBounds);
    --level;
    NrRect& r = node->scratchBounds;
    float T = 0, B = 0, L = 0, R = 0;
    bool anyFilter = false;
    for (NrFilterData* f : node->filters) {
        if (!f) continue;
        anyFilter = true;
        T += f->paddingTop;
        B += f->paddingBottom;
        L += f->paddingLeft;
        R += f->paddingRight;
    }
    if (anyFilter) {
        // The paddings are summed over the filters, and a negative total is taken as zero, so
        // filters cannot shrink the bounds. With left 4 and right 6, a rectangle at x 0 and 100
        // wide becomes x -4 and width 110.
        float dx = std::min(-L, 0.0f), dy = std::min(-T, 0.0f);
        r.x += dx;
        r.y += dy;
        r.width += std::max(R, 0.0f) - dx;
        r.height += std::max(B, 0.0f) - dy;
    }
    // The anchor is taken off a copy, so scratchBounds keeps the padded bounds without the anchor
    // shift.
    NrRect out = r;
    if (subtractAnchor) {
        out.x -= node->anchorOffsetX;
        out.y -= node->anchorOffsetY;
    }
    return out;
}

}  // namespace velto
